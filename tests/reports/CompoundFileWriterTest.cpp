// The compound-file container: streams of every size class come back intact through a reader
// that checks the FAT, DIFAT, MiniFAT and directory tree.
#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>
#include <cstring>

#include "CompoundFileReader.h"
#include "reports/CompoundFileWriter.h"

using namespace station;
using namespace station::reports;

namespace {

// Seeds the generator with the name's hash, so the same name always gives the same bytes.
QByteArray Content(const QString& name, qint64 size) {
    QRandomGenerator random(qHash(name));
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = char(random.bounded(256));
    }
    return bytes;
}

struct Named {
    QString name;
    QByteArray data;
};

// Adds each stream with its declared size and a producer that reports success only when every byte
// was written. It then writes the file into a QBuffer over the returned array and passes the
// outcome out through ok and error.
QByteArray Write(const QList<Named>& streams, bool* ok, QString* error) {
    CompoundFileWriter writer;
    for (const Named& s : streams) {
        // The lambda captures its own copy of the bytes.
        const QByteArray data = s.data;
        writer.addStream(s.name, data.size(),
                         [data](QIODevice& out) { return out.write(data) == data.size(); });
    }
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    *ok = writer.write(buffer);
    *error = writer.errorText();
    return file;
}

}  // namespace

using StreamSizes = QList<QPair<QString, qint64>>;

class CompoundFileWriterTest : public QObject {
    Q_OBJECT

private slots:
    // Rows straddle each size boundary. An empty stream has no sectors, 4095 bytes is the largest
    // mini stream at 64 mini sectors, 4096 is the smallest FAT stream at 8 sectors, and 512 * 20 +
    // 1 needs a 21st sector holding one byte.
    void streamsComeBackIntact_data() {
        QTest::addColumn<StreamSizes>("sizes");
        const QString wb = QStringLiteral("Workbook");
        QTest::newRow("empty stream") << StreamSizes{{wb, 0}};
        QTest::newRow("one byte") << StreamSizes{{wb, 1}};
        QTest::newRow("one mini sector") << StreamSizes{{wb, 64}};
        QTest::newRow("just below the mini cutoff") << StreamSizes{{wb, 4095}};
        QTest::newRow("at the mini cutoff") << StreamSizes{{wb, 4096}};
        QTest::newRow("whole sectors") << StreamSizes{{wb, 512 * 20}};
        QTest::newRow("one byte past whole sectors") << StreamSizes{{wb, 512 * 20 + 1}};
        QTest::newRow("mini and big streams")
            << StreamSizes{{wb, 5000},
                           {QStringLiteral("\x05SummaryInformation"), 300},
                           {QStringLiteral("Alpha"), 70},
                           {QStringLiteral("B"), 6401},
                           {QStringLiteral("Ctl"), 9000}};
        // 3 × 63 mini sectors: the MiniFAT needs a second sector.
        QTest::newRow("MiniFAT over one sector") << StreamSizes{{QStringLiteral("A1"), 4000},
                                                                {QStringLiteral("A2"), 4000},
                                                                {QStringLiteral("A3"), 4000}};
        // Name length times 1000 gives 8000 bytes for Workbook and 1000 to 4000 for the rest, so
        // there are six mini streams and one big one. With the root that makes eight directory
        // entries, more than one 512-byte sector holds.
        StreamSizes seven;
        for (const char* name : {"Workbook", "a", "bb", "CC", "d", "Eee", "ffff"}) {
            seven.append({QString::fromLatin1(name), qint64(std::strlen(name)) * 1000});
        }
        QTest::newRow("seven streams in the directory tree") << seven;
        // With the root this makes six entries, more than the four one directory sector holds.
        QTest::newRow("two directory sectors") << StreamSizes{{QStringLiteral("S1"), 10},
                                                              {QStringLiteral("S2"), 20},
                                                              {QStringLiteral("S3"), 5000},
                                                              {QStringLiteral("S4"), 1},
                                                              {QStringLiteral("S5"), 7000}};
    }
    // Writes the streams, reads them back through the checking reader, then compares each stream's
    // bytes by name. It also checks that the reader's mini flag follows the 1-to-4095 rule.
    void streamsComeBackIntact() {
        QFETCH(StreamSizes, sizes);
        QList<Named> streams;
        for (const auto& [name, size] : sizes) {
            streams.append({name, Content(name, size)});
        }
        bool ok = false;
        QString error;
        const QByteArray file = Write(streams, &ok, &error);
        QVERIFY2(ok, qPrintable(error));
        test::CompoundFileReader reader;
        QVERIFY2(reader.read(file), qPrintable(reader.errorText()));
        // An extra or missing stream fails here, before any bytes are compared.
        QCOMPARE(reader.streams().size(), streams.size());
        for (const Named& s : streams) {
            QCOMPARE(reader.stream(s.name), s.data);
        }
        for (const auto& s : reader.streams()) {
            QCOMPARE(s.mini, s.data.size() > 0 && s.data.size() < 4096);
        }
    }

    // The header lists 109 FAT sectors; more go into chained DIFAT sectors of 127 entries.
    // Sizes in sectors: 13842 fits 109 FAT sectors with the FAT itself and the directory,
    // 13843 needs a 110th (and one DIFAT sector); 29970 is the most one DIFAT sector covers.
    void fatBeyondTheHeaderGoesToDifat_data() {
        QTest::addColumn<qint64>("sectors");
        QTest::addColumn<quint32>("difatSectors");
        QTest::newRow("109 FAT sectors") << qint64(13842) << 0u;
        QTest::newRow("110 FAT sectors") << qint64(13843) << 1u;
        QTest::newRow("one full DIFAT sector") << qint64(29970) << 1u;
        QTest::newRow("two DIFAT sectors") << qint64(29971) << 2u;
    }
    void fatBeyondTheHeaderGoesToDifat() {
        QFETCH(qint64, sectors);
        QFETCH(quint32, difatSectors);
        // sectors * 512 bytes fill the last data sector exactly, so the file size check below has
        // no padding to allow for.
        const Named workbook{QStringLiteral("Workbook"),
                             Content(QStringLiteral("big"), sectors * 512)};
        bool ok = false;
        QString error;
        const QByteArray file = Write({workbook}, &ok, &error);
        QVERIFY2(ok, qPrintable(error));
        test::CompoundFileReader reader;
        QVERIFY2(reader.read(file), qPrintable(reader.errorText()));
        QCOMPARE(reader.difatSectors(), difatSectors);
        QVERIFY(reader.stream(workbook.name) == workbook.data);
        // No sector is wasted: header + FAT + DIFAT + directory + data.
        QCOMPARE(file.size(), 512 * (1 + qint64(reader.fatSectors()) + difatSectors + 1 + sectors));
    }

    void refusesWhatTheFormatCannotHold_data() {
        QTest::addColumn<QStringList>("names");
        // 32 units plus the terminator need 66 bytes. The reader's layout leaves 64 bytes before
        // the length field at 0x40.
        QTest::newRow("name of 32 units") << QStringList{QString(32, QLatin1Char('n'))};
        QTest::newRow("empty name") << QStringList{QString()};
        // Under the upper-cased directory order these two names compare equal, so the tree could
        // not hold both in strict order.
        QTest::newRow("same name in other case")
            << QStringList{QStringLiteral("Workbook"), QStringLiteral("WORKBOOK")};
    }
    // Only failure and a non-empty message are required, and the written bytes are ignored.
    void refusesWhatTheFormatCannotHold() {
        QFETCH(QStringList, names);
        QList<Named> streams;
        for (const QString& name : names) {
            streams.append({name, QByteArray(10, 'x')});
        }
        bool ok = true;
        QString error;
        Write(streams, &ok, &error);
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
    }

    void producerThatWritesTheWrongSizeFails_data() {
        QTest::addColumn<qint64>("declared");
        QTest::newRow("mini stream") << qint64(100);
        QTest::newRow("big stream") << qint64(10000);
    }
    void producerThatWritesTheWrongSizeFails() {
        QFETCH(qint64, declared);
        CompoundFileWriter writer;
        // The producer writes one byte short yet returns true, so only the writer's own size check
        // can catch it. 100 exercises the mini path and 10000 the FAT path.
        writer.addStream(QStringLiteral("Workbook"), declared, [declared](QIODevice& out) {
            return out.write(QByteArray(declared - 1, 'x')) == declared - 1;
        });
        QByteArray file;
        QBuffer buffer(&file);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(!writer.write(buffer));
        // The error must name the stream at fault.
        QVERIFY(writer.errorText().contains(QStringLiteral("Workbook")));
    }
};

QTEST_GUILESS_MAIN(CompoundFileWriterTest)
#include "CompoundFileWriterTest.moc"
