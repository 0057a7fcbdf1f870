#include "usb/TerminalDbRepository.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/Gbk.h"
#include "db/Database.h"
#include "db/DbError.h"

namespace station::usb {

namespace {

// Text columns hold the terminal's GBK bytes; the engine gives other values as their text.
QString GbkValue(const db::Statement& row, int column) {
    return FromGbk(row.blob(column));
}

const QString kNewer = QStringLiteral("FROM IoData WHERE IoDate > ?");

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

TerminalDbRepository::TerminalDbRepository(const QString& path) {
    QString readPath = path;
    if (UsesWriteAheadLog(path)) {
        m_copy = std::make_unique<QTemporaryDir>();
        readPath = QDir(m_copy->path()).filePath(QStringLiteral("Brumo.db"));
        const QString log = path + QStringLiteral("-wal");
        if (!m_copy->isValid() || !QFile::copy(path, readPath) ||
            (QFile::exists(log) && !QFile::copy(log, readPath + QStringLiteral("-wal")))) {
            throw db::DbError(QStringLiteral("无法复制终端数据库以读取：%1").arg(path));
        }
        // A copy of a read-only file is read-only too; the engine may need to recover the log.
        for (const QString& copied : QDir(m_copy->path()).entryList(QDir::Files)) {
            QFile::setPermissions(QDir(m_copy->path()).filePath(copied),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    m_db = db::Database::Open(readPath, QString(), db::OpenMode::ReadOnlyForeign);
}

TerminalDbRepository::~TerminalDbRepository() = default;

TerminalDbRepository::Identity TerminalDbRepository::identity() {
    db::Statement option = m_db->prepare(QStringLiteral("SELECT * FROM Option"));
    if (!option.step()) {
        throw db::DbError(QStringLiteral("Option 表中没有记录"));
    }
    const int addrColumn = option.columnIndex(QStringLiteral("Addr"));
    if (addrColumn < 0) {
        throw db::DbError(QStringLiteral("Item cannot be found: Addr"));
    }
    Identity identity;
    bool number = false;
    const int addr = GbkValue(option, addrColumn).trimmed().toInt(&number);
    identity.addr = number ? addr : 0;
    for (int column = 0; column < option.columnCount(); ++column) {
        if (option.columnName(column).toUpper() == QLatin1String("MACHINE")) {
            identity.machine = GbkValue(option, column);
            break;
        }
    }
    return identity;
}

int TerminalDbRepository::countNewer(const QString& after) {
    return int(m_db->scalar(QStringLiteral("SELECT count(*) ") + kNewer, {after}).toLongLong());
}

void TerminalDbRepository::forEachNewer(const QString& after,
                                        const std::function<bool(const Row&)>& visit) {
    db::Statement rows =
        m_db->prepare(QStringLiteral("SELECT CardID, PlateNo, imgPath, IoDate, TimesIdx ") +
                      kNewer + QStringLiteral(" ORDER BY IoDate"));
    rows.bind(1, after);
    while (rows.step()) {
        const Row row{GbkValue(rows, 0), GbkValue(rows, 1), GbkValue(rows, 2), GbkValue(rows, 3),
                      GbkValue(rows, 4)};
        if (!visit(row)) {
            return;
        }
    }
}

}  // namespace station::usb
