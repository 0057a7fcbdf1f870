/*
 * Resolves client paths in two stages. VirtualPath normalises names purely as text. The member
 * functions then place the result under the cleaned root and check on disk, by canonical paths,
 * that the nearest existing folder lies inside the store.
 */
#include "link/FtpPathResolver.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace station::link {

FtpPathResolver::FtpPathResolver(QString root) : m_root(QDir::cleanPath(std::move(root))) {}

std::optional<QString> FtpPathResolver::VirtualPath(const QString& current,
                                                    const QString& argument) {
    if (argument.contains(QChar(0))) {
        return std::nullopt;
    }
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList names;
    const bool absolute =
        argument.startsWith(QLatin1Char('/')) || argument.startsWith(QLatin1Char('\\'));
    if (!absolute) {
        names = current.split(separators, Qt::SkipEmptyParts);
    }
    // E.g. current "/a/b" with "x/../c" gives "/a/x/c"; ".." at "/" gives nothing, and empty names
    // from doubled separators are skipped.
    for (const QString& name : argument.split(separators, Qt::SkipEmptyParts)) {
        if (name == QLatin1String(".")) {
            continue;
        }
        if (name == QLatin1String("..")) {
            if (names.isEmpty()) {
                return std::nullopt;
            }
            names.removeLast();
            continue;
        }
        names.append(name);
    }
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

QString FtpPathResolver::StoredName(const QString& name) {
    static const QString jpeg = QStringLiteral(".jpeg");
    // Case-sensitive, so "x.JPEG" keeps its name.
    if (name.endsWith(jpeg, Qt::CaseSensitive)) {
        return name.left(name.size() - jpeg.size()) + QStringLiteral(".png");
    }
    return name;
}

QString FtpPathResolver::localPath(const QString& virtualPath) const {
    return virtualPath == QLatin1String("/") ? m_root : m_root + virtualPath;
}

QString FtpPathResolver::canonicalRoot() const {
    // The root is created first, because a missing path has no canonical path; an empty result
    // makes staysInside refuse everything.
    QDir().mkpath(m_root);
    return QFileInfo(m_root).canonicalFilePath();
}

bool FtpPathResolver::staysInside(const QString& localPath) const {
    const QString root = canonicalRoot();
    if (root.isEmpty()) {
        return false;
    }
    QString path = localPath;
    // Climbs to the nearest existing ancestor, so a path not yet made can be checked; reaching the
    // top without one refuses it.
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) {
            return false;
        }
        path = parent;
    }
    const QString real = QFileInfo(path).canonicalFilePath();
    // The added '/' keeps a sibling such as "/s2" from matching root "/s".
    return real == root || real.startsWith(root + QLatin1Char('/'));
}

bool FtpPathResolver::ensureFolder(const QString& virtualFolder) const {
    const QString local = localPath(virtualFolder);
    if (!staysInside(local)) {
        return false;
    }
    if (!QDir().mkpath(local)) {
        return false;
    }
    // A link swapped in while the folders were made is caught here.
    return QFileInfo(local).isDir() && staysInside(local);
}

std::optional<QString> FtpPathResolver::existingFolder(const QString& virtualFolder) const {
    const QString local = localPath(virtualFolder);
    if (!QFileInfo(local).isDir() || !staysInside(local)) {
        return std::nullopt;
    }
    return local;
}

std::optional<QString> FtpPathResolver::storeTarget(const QString& virtualFile) const {
    const qsizetype slash = virtualFile.lastIndexOf(QLatin1Char('/'));
    const QString name = virtualFile.mid(slash + 1);
    // E.g. "/p.jpeg" gives folder "/", so the target is the root plus "/p.png"; a path without a
    // slash, or ending in one, gives nothing.
    if (slash < 0 || name.isEmpty()) {
        return std::nullopt;
    }
    const QString folder = slash == 0 ? QStringLiteral("/") : virtualFile.left(slash);
    const std::optional<QString> local = existingFolder(folder);
    if (!local) {
        return std::nullopt;
    }
    return *local + QLatin1Char('/') + StoredName(name);
}

}  // namespace station::link
