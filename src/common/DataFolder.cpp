/*
 * Picks the data folder from a request, the program folder or a home-based fallback, creates it,
 * and builds the database and settings paths inside it.
 */
#include "common/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace station {

namespace {
bool IsWritableFolder(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}
}  // namespace

QString ResolveDataFolder(const QString& requested, const QString& programFolder) {
    QString folder;
    // A requested folder is taken without a writability test; only the program folder is tested.
    if (!requested.isEmpty()) {
        folder = requested;
    } else if (IsWritableFolder(programFolder)) {
        folder = programFolder;
    } else {
        folder = QDir::homePath() + QStringLiteral("/.local/share/tripstation");
    }
    // mkpath also succeeds for an existing folder; a failure gives an empty string.
    if (!QDir().mkpath(folder)) {
        return {};
    }
    return QDir(folder).absolutePath();
}

QString DatabaseFilePath(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("tripstation.db"));
}

QString SettingsFilePath(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("tripstation.ini"));
}

}  // namespace station
