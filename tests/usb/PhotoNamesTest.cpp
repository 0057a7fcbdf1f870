// Photo file names read back into swipe records, and the walk over the disk's photo folders.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "link/Message.h"
#include "usb/PhotoFolderImport.h"

using namespace station;
using namespace station::usb;

using Kind = PhotoNameReading::Kind;

class PhotoNamesTest : public QObject {
    Q_OBJECT

private slots:
    // The kind is stored as an int so the column needs no metatype for the enum; card, time and
    // numbers only matter for Record rows.
    void readsTheNameGrammar_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("swipe");
        const int record = int(Kind::Record);
        const int over = int(Kind::PassedOver);
        const int bad = int(Kind::BadNumber);
        // The grammar is card_yyyyMMddHHmmss_device_swipe.jpg, read here as card 12345678,
        // 08:30:00, device 3, swipe 5.
        QTest::newRow("example") << "12345678_20240301083000_3_5.jpg" << record << "12345678"
                                 << "2024-03-01 08:30:00" << 3 << 5;
        QTest::newRow("fields after the fourth")
            << "12345678_20240301083000_12_40_extra.jpg" << record << "12345678"
            << "2024-03-01 08:30:00" << 12 << 40;
        // Only the text before the first dot is split, so ".old_9" never reaches the swipe field
        // and the swipe stays 5.
        QTest::newRow("split before the first dot")
            << "12345678_20240301235959_3_5.old_9.jpg" << record << "12345678"
            << "2024-03-01 23:59:59" << 3 << 5;
        // The extension is matched case-sensitively, so ".JPG" is passed over rather than read.
        QTest::newRow("upper-case extension") << "12345678_20240301083000_3_5.JPG" << over << ""
                                              << "" << 0 << 0;
        QTest::newRow("second photo") << "12345678_20240301083000_3_5.jpeg" << over << ""
                                      << "" << 0 << 0;
        // Names with no underscores at all are passed over, not reported.
        QTest::newRow("22 characters") << "1234567890abcdefgh.jpg" << over << ""
                                       << "" << 0 << 0;
        // The swipe 55 keeps the total length of the valid example, so it is the 7-character card
        // alone that makes this name pass over.
        QTest::newRow("card of 7") << "1234567_20240301083000_3_55.jpg" << over << ""
                                   << "" << 0 << 0;
        QTest::newRow("card of 9") << "123456789_20240301083000_3_5.jpg" << over << ""
                                   << "" << 0 << 0;
        // An empty field shifts the time out of the second field, so the name is passed over.
        QTest::newRow("empty field counts") << "12345678__20240301083000_3_5.jpg" << over << ""
                                            << "" << 0 << 0;
        // A well-formed but impossible date (30 February) is passed over, not reported as an
        // error.
        QTest::newRow("no such day") << "12345678_20240230083000_3_5.jpg" << over << ""
                                     << "" << 0 << 0;
        // Once card and time read correctly, a bad device or swipe is a BadNumber error instead of
        // a silent pass-over.
        QTest::newRow("device not a number") << "12345678_20240301083000_x3_5.jpg" << bad << ""
                                             << "" << 0 << 0;
        QTest::newRow("swipe missing") << "12345678_20240301083000_3.jpg" << bad << ""
                                       << "" << 0 << 0;
        QTest::newRow("swipe with blank") << "12345678_20240301083000_3_ 5.jpg" << bad << ""
                                          << "" << 0 << 0;
    }
    void readsTheNameGrammar() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, card);
        QFETCH(QString, time);
        QFETCH(int, device);
        QFETCH(int, swipe);
        const PhotoNameReading reading = ReadPhotoName(name);
        QCOMPARE(int(reading.kind), kind);
        // Only Record readings carry fields to check; PassedOver rows check the kind alone.
        if (reading.kind == Kind::Record) {
            QCOMPARE(reading.name.card, card);
            QCOMPARE(reading.name.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), time);
            QCOMPARE(reading.name.deviceNumber, device);
            QCOMPARE(reading.name.swipeNumber, swipe);
            QVERIFY(reading.error.isEmpty());
        } else if (reading.kind == Kind::BadNumber) {
            // The error names the file, so the import's report can point at it.
            QVERIFY(reading.error.contains(name));
        }
    }

    void recordOfThePhoto() {
        const PhotoNameReading reading =
            ReadPhotoName(QStringLiteral("12345678_20240301083000_3_05.jpg"));
        QCOMPARE(reading.kind, Kind::Record);
        // Arguments are the parsed name, the folder name, the file name and the machine id.
        const link::Message record = PhotoRecord(reading.name, QStringLiteral("0301"),
                                                 QStringLiteral("12345678_20240301083000_3_05.jpg"),
                                                 QStringLiteral("A00000000003"));
        // The key order is compared as well as the set of keys.
        QCOMPARE(record.keys(), (QStringList{"CardID", "PlateNo", "IoDate", "TimesIdx", "IoState",
                                             "Addr", "img1", "machine"}));
        QCOMPARE(record.text(QStringLiteral("CardID")), QStringLiteral("12345678"));
        // With no plate in a photo name the card number is used as the plate.
        QCOMPARE(record.text(QStringLiteral("PlateNo")), QStringLiteral("12345678"));
        QCOMPARE(record.text(QStringLiteral("IoDate")), QStringLiteral("2024-03-01 08:30:00"));
        QCOMPARE(record.integer(QStringLiteral("TimesIdx")), 5);
        // The swipe text keeps the field as written; the stamp uses the number.
        QCOMPARE(record.text(QStringLiteral("IoState")), QStringLiteral("第05次刷卡"));
        // Addr takes the device number from the file name.
        QCOMPARE(record.integer(QStringLiteral("Addr")), 3);
        // img1 is "/" + folder + "/" + file name.
        QCOMPARE(record.text(QStringLiteral("img1")),
                 QStringLiteral("/0301/12345678_20240301083000_3_05.jpg"));
        QCOMPARE(record.text(QStringLiteral("machine")), QStringLiteral("A00000000003"));
        // The stamp uses the parsed number, so "05" shows as 5.
        QCOMPARE(PhotoStampText(record), QStringLiteral("12345678 第5次"));

        // At exactly midnight the date stands alone.
        const PhotoNameReading midnight =
            ReadPhotoName(QStringLiteral("12345678_20240301000000_3_5.jpg"));
        // An empty machine id is accepted; only IoDate is checked here.
        QCOMPARE(PhotoRecord(midnight.name, QStringLiteral("0301"), QStringLiteral("x.jpg"), {})
                     .text(QStringLiteral("IoDate")),
                 QStringLiteral("2024-03-01"));
    }

    // Folders are entered in name order; hidden entries and symbolic links are left alone, so the
    // walk never leaves the folder it was given. A visit answering false stops every level.
    void walkOrderAndRules() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString dcim = dir.filePath(QStringLiteral("DCIM"));
        const QString outside = dir.filePath(QStringLiteral("outside"));
        for (const QString& folder : {QStringLiteral("b"), QStringLiteral("a/deeper"),
                                      QStringLiteral(".hidden"), QStringLiteral("c")}) {
            QVERIFY(QDir().mkpath(dcim + QLatin1Char('/') + folder));
        }
        QVERIFY(QDir().mkpath(outside));
        for (const QString& file :
             {QStringLiteral("DCIM/z.jpg"), QStringLiteral("DCIM/b/1.jpg"),
              QStringLiteral("DCIM/a/2.jpg"), QStringLiteral("DCIM/a/deeper/3.jpg"),
              QStringLiteral("DCIM/.hidden/4.jpg"), QStringLiteral("DCIM/.5.jpg"),
              QStringLiteral("DCIM/c/6.jpg"), QStringLiteral("outside/7.jpg")}) {
            QFile f(dir.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A directory link inside b pointing outside DCIM; the walk must not enter it.
        QVERIFY(QFile::link(outside, dcim + QStringLiteral("/b/linked")));
        // A file link in c to outside/7.jpg; it must not be visited as 8.jpg.
        QVERIFY(QFile::link(outside + QStringLiteral("/7.jpg"), dcim + QStringLiteral("/c/8.jpg")));

        QStringList visited;
        // The visit gets the folder path, the folder name and the file name, and answers false
        // only for 1.jpg to stop the walk.
        auto record = [&visited](const QString& folderPath, const QString& folderName,
                                 const QString& fileName) {
            visited << QDir(folderPath).dirName() + QLatin1Char('|') + folderName +
                           QLatin1Char('/') + fileName;
            return fileName != QLatin1String("1.jpg");
        };
        // Stopping at b/1.jpg makes the walk return false and skips c and DCIM/z.jpg at the outer
        // level too.
        QVERIFY(!WalkPhotoFolders(dcim, QStringLiteral("DCIM"), record));
        QCOMPARE(visited, (QStringList{"a|a/2.jpg", "deeper|deeper/3.jpg", "b|b/1.jpg"}));

        visited.clear();
        QVERIFY(WalkPhotoFolders(dcim, QStringLiteral("DCIM"),
                                 [&](const QString& p, const QString& n, const QString& f) {
                                     record(p, n, f);
                                     return true;
                                 }));
        // Files and folders are taken in one name order, so z.jpg comes after c; .hidden, .5.jpg,
        // both links and anything in outside never appear.
        QCOMPARE(visited, (QStringList{"a|a/2.jpg", "deeper|deeper/3.jpg", "b|b/1.jpg", "c|c/6.jpg",
                                       "DCIM|DCIM/z.jpg"}));
    }
};

QTEST_GUILESS_MAIN(PhotoNamesTest)
#include "PhotoNamesTest.moc"
