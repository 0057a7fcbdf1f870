#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace station::db {
class Database;
class ForeignFile;
}  // namespace station::db

namespace station::usb {

// The statements over a terminal's own record database (Brumo.db on a USB disk), opened
// read-only as another program's plain SQLite file (db::ForeignFile): nothing is ever written to
// it. Text values are read as GBK bytes, integers and reals as their decimal text, NULL as empty
// text. Values are bound. Throws db::DbError with the engine's text (a missing table or column
// among them).
class TerminalDbRepository {
public:
    // Which terminal wrote the file: the first row of its Option table.
    struct Identity {
        int addr = 0;                    // "Addr"; text that is not a whole number gives 0
        std::optional<QString> machine;  // the first column named "Machine" in any case
    };
    // One swipe record of IoData.
    struct Row {
        QString cardId;
        QString plateNo;
        QString imgPath;
        QString ioDate;  // 14 digits "yyyyMMddhhmmss" as written
        QString timesIdx;
    };

    explicit TerminalDbRepository(const QString& path);
    ~TerminalDbRepository();

    Identity identity();
    // Rows whose IoDate is greater than `after` (14 digits), compared as the column's type
    // compares with a text value: text order for a text column, number order for an integer
    // column.
    int countNewer(const QString& after);
    // Visits those rows in IoDate order (the same compare); stops when `visit` says false.
    void forEachNewer(const QString& after, const std::function<bool(const Row&)>& visit);

private:
    std::unique_ptr<db::ForeignFile> m_file;
    db::Database* m_db;  // m_file's connection
};

}  // namespace station::usb
