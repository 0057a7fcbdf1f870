// `tripstation import-cards` as a site's script runs it: the real program on a file the test
// writes, beside the station's database.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

#include "cards/CardImportTexts.h"
#include "common/Gbk.h"
#include "db/Database.h"
#include "support/ProgramRun.h"
#include "support/TempDataDir.h"

using namespace station;

namespace {

// Builds one AddCard command line. Used goes in unquoted, as a number; AddCardLine("00000002",
// "冀C12345", 1) gives ..."CardID":"00000002","PlateNo":"冀C12345","Used":1,...
QString AddCardLine(const QString& cardId, const QString& plateNo, int used) {
    return QStringLiteral(
               "{\"Src\":\"PC\",\"Dst\":\"A00000000009\",\"CMD\":\"AddCard\",\"CardID\":\"%1\","
               "\"PlateNo\":\"%2\",\"Used\":%3,\"Driver\":\"\",\"Tel\":\"\",\"grpName\":\"\"}")
        .arg(cardId, plateNo)
        .arg(used);
}

}  // namespace

class ImportCardsCommandTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test: a new data directory holding one stored card, which every count below
    // starts from.
    void init() {
        m_data = std::make_unique<test::TempDataDir>();
        { const auto station = test::OpenFreshStation(m_data->databasePath()); }
        // Card 00000001 with plate "OLD" is stored ahead of time; the import must not overwrite
        // it.
        test::RunSqlite3(m_data->databasePath(),
                         QStringLiteral("INSERT INTO CardInfo(CardID, PlateNo, Used) "
                                        "VALUES('00000001', 'OLD', 1);"));
    }

    // A command file in GBK: the number of new cards is the one line on standard output; a
    // stored card keeps its plate; the terminal of the "SetMem" line is added.
    void commandFilePrintsTheCount() {
        // A SetMem line for terminal A00000000009 with Addr 9, then three cards, the first of them
        // already stored.
        const QString path =
            writeGbk(QStringLiteral("import.cmd"),
                     {QStringLiteral("{\"Src\":\"PC\",\"Dst\":\"A00000000009\",\"CMD\":\"SetMem\","
                                     "\"BrushBetween\":5,\"Class1\":\"06:00\",\"Class2\":\"18:00\","
                                     "\"Class3\":\"\",\"Addr\":9}"),
                      AddCardLine(QStringLiteral("00000001"), QStringLiteral("京B99999"), 1),
                      AddCardLine(QStringLiteral("00000002"), QStringLiteral("冀C12345"), 1),
                      AddCardLine(QStringLiteral("00000003"), QStringLiteral("冀C54321"), 2)});
        const test::ProgramResult run = test::RunProgram(
            {QStringLiteral("import-cards"), path, QStringLiteral("--data-dir"), m_data->path()});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        // 2, because 00000001 is already stored and is not counted.
        QCOMPARE(run.out, QStringLiteral("2\n"));
        // 00000001 keeps "OLD", and the card imported with Used 2 is stored with Used 0.
        QCOMPARE(test::RunSqlite3(m_data->databasePath(),
                                  QStringLiteral("SELECT group_concat(CardID || ':' || PlateNo || "
                                                 "':' || Used, ',') FROM (SELECT * FROM CardInfo "
                                                 "ORDER BY CardID)")),
                 QStringLiteral("00000001:OLD:1,00000002:冀C12345:1,00000003:冀C54321:0"));
        // The SetMem line's terminal is added to Config with its Addr of 9.
        QCOMPARE(test::RunSqlite3(m_data->databasePath(),
                                  QStringLiteral("SELECT Addr FROM Config WHERE Machine = "
                                                 "'A00000000009'")),
                 QStringLiteral("9"));
    }

    // Another extension adds nothing and says 0.
    void otherExtensionPrintsZero() {
        const QString path =
            writeGbk(QStringLiteral("cards.txt"),
                     {AddCardLine(QStringLiteral("00000002"), QStringLiteral("冀C12345"), 1)});
        const test::ProgramResult run = test::RunProgram(
            {QStringLiteral("--data-dir"), m_data->path(), QStringLiteral("import-cards"), path});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("0\n"));
        // Still the one card stored in init.
        QCOMPARE(test::RunSqlite3(m_data->databasePath(),
                                  QStringLiteral("SELECT COUNT(*) FROM CardInfo")),
                 QStringLiteral("1"));
    }

    // Failures: the reason on standard error after the command's name, status 1, nothing on
    // standard output, nothing stored.
    void failuresEndWithStatusOne_data() {
        // With no bytes, the file is never written, so the path names a file that does not exist.
        QTest::addColumn<QString>("name");      // the file given; empty: none is written
        QTest::addColumn<QByteArray>("bytes");  // what the file holds
        QTest::addColumn<QString>("said");
        QTest::newRow("missing file")
            << QStringLiteral("missing.cmd") << QByteArray() << QStringLiteral("no such file");
        // 4096 copies of one byte, which is not a database; the error must name the file.
        QTest::newRow("damaged terminal database")
            << QStringLiteral("damaged.db") << QByteArray(4096, '\x5a')
            << QStringLiteral("damaged.db");
    }
    void failuresEndWithStatusOne() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, said);
        const QString path = m_data->filePath(name);
        if (!bytes.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        const test::ProgramResult run = test::RunProgram(
            {QStringLiteral("import-cards"), path, QStringLiteral("--data-dir"), m_data->path()});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(QStringLiteral("tripstation import-cards: ")) &&
                     run.err.contains(said),
                 qPrintable(run.err));
        QCOMPARE(run.out, QString());
        // The failed run leaves only the card stored in init.
        QCOMPARE(test::RunSqlite3(m_data->databasePath(),
                                  QStringLiteral("SELECT COUNT(*) FROM CardInfo")),
                 QStringLiteral("1"));
    }

    // SIGTERM stops the run: status 1, the cards added before it stay, and a second run adds
    // the rest.
    void terminationStopsTheRunAndKeepsWhatWasAdded() {
        // Enough cards that the run is still going when the signal arrives.
        constexpr int kCards = 100000;
        QStringList lines;
        lines.reserve(kCards);
        for (int i = 1; i <= kCards; ++i) {
            // IDs run from 00000002 to 00100001 (i + 1 padded to 8 digits), so none collides with
            // the stored 00000001; plates run 冀C000001 and on.
            lines << AddCardLine(QStringLiteral("%1").arg(i + 1, 8, 10, QLatin1Char('0')),
                                 QStringLiteral("冀C%1").arg(i, 6, 10, QLatin1Char('0')), 1);
        }
        const QString path = writeGbk(QStringLiteral("big.cmd"), lines);
        QProcess process;
        test::KillOnExit killer{process};
        process.setProcessEnvironment(test::ProgramEnvironment());
        process.start(test::StationProgram(), {QStringLiteral("import-cards"), path,
                                               QStringLiteral("--data-dir"), m_data->path()});
        QString err;
        // The wait ends at the first "%" on standard error, once the import has got under way, or
        // when the process has already ended; the limit is 60 s.
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += QString::fromLocal8Bit(process.readAllStandardError());
                return err.contains(QLatin1Char('%')) || process.state() == QProcess::NotRunning;
            },
            60000));
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(60000));
        err += QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("tripstation import-cards: ") +
                              cards::ImportCancelledText()),
                 qPrintable(err));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        const int stored = test::RunSqlite3(m_data->databasePath(),
                                            QStringLiteral("SELECT COUNT(*) FROM CardInfo"))
                               .toInt();
        // Fewer than all 100001 cards stored shows the import stopped before its end.
        QVERIFY2(stored < kCards + 1, "the run was not stopped");

        const test::ProgramResult rest = test::RunProgram(
            {QStringLiteral("import-cards"), path, QStringLiteral("--data-dir"), m_data->path()});
        QVERIFY2(rest.status == 0, qPrintable(rest.err));
        // The second run prints only the cards still missing: with 40001 stored, it prints 100001
        // - 40001 = 60000.
        QCOMPARE(rest.out, QStringLiteral("%1\n").arg(kCards + 1 - stored));
        // After both runs, every card is stored exactly once: 100000 imported plus the one from
        // init.
        QCOMPARE(test::RunSqlite3(m_data->databasePath(),
                                  QStringLiteral("SELECT COUNT(*) FROM CardInfo")),
                 QString::number(kCards + 1));
    }

private:
    // Joins the lines with CRLF, adds a final CRLF and writes the text in GBK; if the file cannot
    // be opened, it returns an empty path.
    QString writeGbk(const QString& name, const QStringList& lines) const {
        const QString path = m_data->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        file.write(ToGbk(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        return path;
    }

    // Held by pointer so that init can put a fresh directory in place before each test.
    std::unique_ptr<test::TempDataDir> m_data;
};

QTEST_GUILESS_MAIN(ImportCardsCommandTest)
#include "ImportCardsCommandTest.moc"
