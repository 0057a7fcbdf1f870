#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

namespace station::db {

class Database;

// Another program's plain SQLite file (a terminal's database), opened read-only: nothing is ever
// written beside it. A file in write-ahead-log mode is read from a copy (with its -wal) in a
// temporary folder that lives as long as this object, since reading it in place would create its
// -shm on the disk. Throws DbError when the file cannot be copied or opened.
class ForeignFile {
public:
    explicit ForeignFile(const QString& path);
    ~ForeignFile();
    ForeignFile(const ForeignFile&) = delete;
    ForeignFile& operator=(const ForeignFile&) = delete;

    // The read-only connection, valid as long as this object.
    Database& database() { return *m_db; }
    // Whether a copy is read instead of the file itself.
    bool readsCopy() const { return m_copy != nullptr; }

private:
    std::unique_ptr<QTemporaryDir> m_copy;
    std::unique_ptr<Database> m_db;
};

}  // namespace station::db
