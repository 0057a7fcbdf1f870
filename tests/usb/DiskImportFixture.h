// A fresh station database and a folder standing in for a USB disk, for the disk-import tests.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <atomic>
#include <memory>

#include "db/Database.h"
#include "db/SqlDateTime.h"
#include "support/TempDataDir.h"
#include "usb/DiskImport.h"

namespace station::test {

class DiskImportFixture : public QObject {
protected:
    TempDataDir m_dir;
    std::unique_ptr<db::Database> m_db;
    QString m_usb;
    QString m_pic;
    std::atomic<bool> m_cancel{false};
    usb::ImportContext m_context;
    QStringList m_found;  // "name@lastRead" per terminal the import named

    // A new station database, an empty disk folder, no photo folder, and a context over them
    // that gathers the terminals found.
    void resetStation() {
        m_db.reset();
        QFile::remove(m_dir.databasePath());
        m_db = OpenFreshStation(m_dir.databasePath());
        m_usb = m_dir.filePath(QStringLiteral("usb"));
        m_pic = m_dir.filePath(QStringLiteral("PIC"));
        QDir(m_usb).removeRecursively();
        QDir(m_pic).removeRecursively();
        QVERIFY(QDir().mkpath(m_usb));
        m_cancel = false;
        m_found.clear();
        m_context = usb::ImportContext();
        m_context.usbRoot = m_usb;
        m_context.photoRoot = m_pic;
        m_context.cancel = &m_cancel;
        m_context.terminalFound = [this](const QString& name, const QDateTime& lastRead) {
            m_found << name + QLatin1Char('@') + db::ToSqlDateTime(lastRead);
        };
    }

    usb::ImportOutcome run() { return usb::RunDiskImport(*m_db, m_context); }

    void addTerminal(const QString& machine, const QString& name, int addr,
                     const QVariant& lstTime = {}) {
        m_db->execute(
            QStringLiteral("INSERT INTO Config (Machine, Name, Addr, lstTime) VALUES (?, ?, ?, ?)"),
            {machine, name, addr, lstTime});
    }
    QString lstTime(const QString& machine) {
        return m_db
            ->scalar(QStringLiteral("SELECT lstTime FROM Config WHERE Machine = ?"), {machine})
            .toString();
    }
    // "CardID|PlateNo|IoDate|IoState|Machine|img1" per stored record, in storing order.
    QStringList storedRows() {
        QStringList rows;
        db::Statement s = m_db->prepare(
            QStringLiteral("SELECT CardID || '|' || PlateNo || '|' || IoDate || '|' || IoState || "
                           "'|' || Machine || '|' || img1 FROM IoData ORDER BY ID"));
        while (s.step()) {
            rows << s.text(0);
        }
        return rows;
    }

    // A JPEG large enough for the stamp, which starts 80 pixels in.
    static void writeJpeg(const QString& path, QColor colour) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QImage picture(400, 120, QImage::Format_RGB32);
        picture.fill(colour);
        QVERIFY(picture.save(path, "JPEG"));
    }
    QString dcim(const QString& rel) const { return m_usb + QStringLiteral("/DCIM/") + rel; }
};

}  // namespace station::test
