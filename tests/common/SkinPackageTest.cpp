// The skin package: the real one loads, a missing or broken one leaves the plain look with a note.
#include <QFile>
#include <QTest>

#include "common/SkinPackage.h"
#include "support/TempDataDir.h"

using namespace station;

namespace {
// The package the build places in the binary folder; the macro fixes its path at compile time.
const QString kRealPackage = QStringLiteral(STATION_BINARY_DIR "/Ravlin.mlx");
// This resource path exists only while a package is registered, so the tests use it to see whether
// one is.
const QString kSheetResource = QStringLiteral(":/skin/skin.qss");
}  // namespace

class SkinPackageTest : public QObject {
    Q_OBJECT
private slots:
    void unusablePackage_data();
    void unusablePackage();
    void realPackageLoads();
    void failedReloadDropsTheOldSheet();
    void paths();
};

// The null-versus-empty difference chooses the case: a null array writes no file, while QByteArray
// with size 0 is empty but not null, so it writes a zero-length file.
void SkinPackageTest::unusablePackage_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no file at all
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("garbage") << QByteArray("this is not a resource bundle\x01\x02\x03", 32);
    QTest::newRow("empty file") << QByteArray("", 0);
}

// Every unusable case must leave the same state: load returns false, nothing is loaded, there is
// no sheet and no registered resource, and the note names both the path and the plain-look
// wording.
void SkinPackageTest::unusablePackage() {
    QFETCH(QByteArray, content);
    test::TempDataDir dir;
    const QString path = dir.filePath(QStringLiteral("Ravlin.mlx"));
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    SkinPackage skin;
    QVERIFY(!skin.load(path));
    QVERIFY(!skin.isLoaded());
    QVERIFY(skin.styleSheet().isEmpty());
    QVERIFY2(skin.note().contains(path), qPrintable(skin.note()));
    QVERIFY2(skin.note().contains(QStringLiteral("默认外观")), qPrintable(skin.note()));
    QVERIFY(!QFile::exists(kSheetResource));
}

// Loading the same package a second time succeeds and gives the same sheet. Leaving the block
// destroys the SkinPackage, and the resource must disappear with it.
void SkinPackageTest::realPackageLoads() {
    QVERIFY2(QFile::exists(kRealPackage), qPrintable(kRealPackage));
    {
        SkinPackage skin;
        QVERIFY2(skin.load(kRealPackage), qPrintable(skin.note()));
        QVERIFY(skin.isLoaded());
        QVERIFY(skin.note().isEmpty());
        QVERIFY(!skin.styleSheet().isEmpty());
        QVERIFY(skin.styleSheet().contains(QStringLiteral("[skin=")));
        QVERIFY(QFile::exists(kSheetResource));
        // Loading again is fine and gives the same sheet.
        const QString sheet = skin.styleSheet();
        QVERIFY(skin.load(kRealPackage));
        QCOMPARE(skin.styleSheet(), sheet);
    }
    // The package is released with its owner.
    QVERIFY(!QFile::exists(kSheetResource));
}

// A failed load after a good one unregisters the earlier package instead of keeping it, so the
// failure ends in the plain look whatever was loaded before.
void SkinPackageTest::failedReloadDropsTheOldSheet() {
    SkinPackage skin;
    QVERIFY(skin.load(kRealPackage));
    test::TempDataDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone.mlx"));
    QVERIFY(!skin.load(missing));
    QVERIFY(!skin.isLoaded());
    QVERIFY(skin.styleSheet().isEmpty());
    QVERIFY(skin.note().contains(missing));
    QVERIFY(!QFile::exists(kSheetResource));
    // And a later good load clears the note.
    QVERIFY(skin.load(kRealPackage));
    QVERIFY(skin.note().isEmpty());
}

// DefaultPath joins the folder and the package file name; picturePath maps a picture name into the
// package's resource tree.
void SkinPackageTest::paths() {
    QCOMPARE(SkinPackage::DefaultPath(QStringLiteral("/opt/tripstation")),
             QStringLiteral("/opt/tripstation/Ravlin.mlx"));
    QCOMPARE(SkinPackage::picturePath(QStringLiteral("logo.png")),
             QStringLiteral(":/skin/pictures/logo.png"));
}

QTEST_GUILESS_MAIN(SkinPackageTest)
#include "SkinPackageTest.moc"
