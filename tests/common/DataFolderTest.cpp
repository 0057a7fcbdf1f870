// Where the station keeps its files.
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "common/DataFolder.h"
#include "support/TempDataDir.h"

using namespace station;

namespace {

// Root writes into any folder whatever its permission bits say, but not into an immutable one.
bool SetReadOnly(const QString& folder, bool readOnly) {
    // Without root the permission bits are enough, so the folder gets owner read and execute when
    // read-only, and owner read, write and execute otherwise; group and others get nothing either
    // way.
    if (::geteuid() != 0) {
        return QFile::setPermissions(
            folder, readOnly ? QFile::ReadOwner | QFile::ExeOwner
                             : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // As root the immutable attribute is set or cleared with chattr instead. Success needs three
    // things: the process finishes within ten seconds, exits normally and returns code zero. A
    // missing tool or a file system without the attribute makes this report false.
    QProcess chattr;
    chattr.start(QStringLiteral("chattr"),
                 {readOnly ? QStringLiteral("+i") : QStringLiteral("-i"), folder});
    return chattr.waitForFinished(10000) && chattr.exitStatus() == QProcess::NormalExit &&
           chattr.exitCode() == 0;
}

}  // namespace

class DataFolderTest : public QObject {
    Q_OBJECT
private slots:
    void resolve_data();
    void resolve();
    void uncreatableFolderGivesEmpty();
    void fileNames();
};

// Each row gives the folder asked for (empty means none), the program folder under the temp root,
// whether it is made read-only, and the folder expected back. Together the rows set the order of
// choice: a requested folder wins and is created if missing, then a writable program folder, then
// the per-user folder under HOME.
void DataFolderTest::resolve_data() {
    // Paths are relative to a fresh temp folder, which is also the working folder; "home" is the
    // HOME of the test.
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("programReadOnly");
    QTest::addColumn<QString>("expected");

    QTest::newRow("requested, created") << "asked/for/data"
                                        << "prog" << false << "asked/for/data";
    QTest::newRow("requested beats program") << "asked"
                                             << "prog" << false << "asked";
    QTest::newRow("writable program folder") << ""
                                             << "prog" << false << "prog";
    QTest::newRow("read-only program folder") << ""
                                              << "prog" << true << "home/.local/share/tripstation";
    // Nothing ever creates nowhere, so the program folder is absent and the user folder is chosen,
    // just as for a read-only one.
    QTest::newRow("missing program folder")
        << ""
        << "nowhere" << false << "home/.local/share/tripstation";
}

void DataFolderTest::resolve() {
    QFETCH(QString, requested);
    QFETCH(QString, program);
    QFETCH(bool, programReadOnly);
    QFETCH(QString, expected);

    test::TempDataDir temp;
    QVERIFY(temp.isValid());
    const QDir root(temp.path());
    // Only prog and home exist beforehand, so ResolveDataFolder itself must create the requested
    // folder and the user folder; the isDir check below confirms it.
    QVERIFY(root.mkpath(QStringLiteral("prog")));
    QVERIFY(root.mkpath(QStringLiteral("home")));
    const QString programFolder = root.filePath(program);
    if (programReadOnly) {
        QVERIFY2(SetReadOnly(programFolder, true), "cannot make the program folder read-only");
    }
    // HOME and the working folder are process-wide, so both are saved and put back right after the
    // call. No QVERIFY sits in between, so no early return can leave them changed for later rows.
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldCurrent = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
    QDir::setCurrent(root.path());
    // A relative folder asked for is taken from the working folder.
    const QString result = ResolveDataFolder(requested, programFolder);
    QDir::setCurrent(oldCurrent);
    qputenv("HOME", oldHome);
    // The read-only state is lifted before the checks, because a failed comparison returns from
    // the slot and would leave a folder the temp cleanup cannot remove.
    if (programReadOnly) {
        QVERIFY(SetReadOnly(programFolder, false));
    }

    // Expected is turned into an absolute path under the temp root, matching the rule, checked
    // last, that the result is always absolute.
    const QString expectedPath = QDir(root.filePath(expected)).absolutePath();
    QCOMPARE(result, expectedPath);
    QVERIFY(QFileInfo(result).isDir());
    QVERIFY(QDir::isAbsolutePath(result));
}

// A path that runs through a plain file cannot be created, and ResolveDataFolder then returns an
// empty string instead of falling back to the writable program folder given as second argument.
void DataFolderTest::uncreatableFolderGivesEmpty() {
    test::TempDataDir temp;
    QFile blocker(temp.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder cannot be made under a plain file, not even by root.
    QCOMPARE(ResolveDataFolder(temp.filePath(QStringLiteral("file/data")), temp.path()), QString());
}

// The file name is joined to the folder with exactly one slash, whether or not the folder already
// ends in one.
void DataFolderTest::fileNames() {
    QCOMPARE(DatabaseFilePath(QStringLiteral("/srv/station")),
             QStringLiteral("/srv/station/tripstation.db"));
    QCOMPARE(SettingsFilePath(QStringLiteral("/srv/station")),
             QStringLiteral("/srv/station/tripstation.ini"));
    QCOMPARE(DatabaseFilePath(QStringLiteral("/srv/station/")),
             QStringLiteral("/srv/station/tripstation.db"));
}

QTEST_GUILESS_MAIN(DataFolderTest)
#include "DataFolderTest.moc"
