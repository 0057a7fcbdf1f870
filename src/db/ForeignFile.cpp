#include "db/ForeignFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "db/Database.h"
#include "db/DbError.h"

namespace station::db {

namespace {

// Bytes 18 and 19 of the header are 2 for a file in write-ahead-log mode.
bool UsesWriteAheadLog(const QString& path) {
    QFile file(path);
    if (QFile::exists(path + QStringLiteral("-wal"))) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header[18] == 2;
}

}  // namespace

ForeignFile::ForeignFile(const QString& path) {
    QString readPath = path;
    if (UsesWriteAheadLog(path)) {
        m_copy = std::make_unique<QTemporaryDir>();
        readPath = QDir(m_copy->path()).filePath(QFileInfo(path).fileName());
        const QString log = path + QStringLiteral("-wal");
        if (!m_copy->isValid() || !QFile::copy(path, readPath) ||
            (QFile::exists(log) && !QFile::copy(log, readPath + QStringLiteral("-wal")))) {
            throw DbError(QStringLiteral("无法复制终端数据库以读取：%1").arg(path));
        }
        // A copy of a read-only file is read-only too; the engine may need to recover the log.
        for (const QString& copied : QDir(m_copy->path()).entryList(QDir::Files)) {
            QFile::setPermissions(QDir(m_copy->path()).filePath(copied),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    m_db = Database::Open(readPath, QString(), OpenMode::ReadOnlyForeign);
}

ForeignFile::~ForeignFile() = default;

}  // namespace station::db
