// Where a record's photos go in the local store, and that a terminal cannot steer them out.
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include "link/PhotoStore.h"

using namespace station::link;

namespace {

// Builds a STORE record whose machine and img1 keys are always set, even when img1 is a null
// QString. imgPath is added only when a non-null value is passed, so a call with the default
// leaves that key absent, and the fallback tests below can give img1 an empty value or remove it.
Message Record(const QString& machine, const QString& img1, const QString& imgPath = QString()) {
    Message record;
    record.set(QStringLiteral("CMD"), QStringLiteral("STORE"));
    record.set(QStringLiteral("machine"), machine);
    record.set(QStringLiteral("img1"), img1);
    if (!imgPath.isNull()) {
        record.set(QStringLiteral("imgPath"), imgPath);
    }
    return record;
}

// Lists every file and folder below root as paths, recursing into subfolders and including hidden
// entries. The refusal tests compare this listing against an empty list or a single entry, which
// proves the mapping created nothing on disk.
QStringList EverythingBelow(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    return found;
}

}  // namespace

class PhotoStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a terminal path and what MapPhotoPaths must write. img is img1 without its
    // leading "/mnt/mmc/DCIM". img2 is img1 with its extension replaced by, or given, ".jpeg". The
    // two destinations are the machine folder plus img below the root, once as is and once with
    // ".png". For example, "/mnt/mmc/DCIM/a/b.jpg" gives img "/a/b.jpg", img2 ".../a/b.jpeg" and
    // dst_img2 root/M/a/b.png.
    void mapsTerminalPathIntoTheStore_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("img1");
        QTest::addColumn<QString>("img");
        QTest::addColumn<QString>("img2");
        QTest::addColumn<QString>("below");  // dst_img1 below the root
        QTest::addColumn<QString>("belowPng");
        QTest::newRow("usual") << "M"
                               << "/mnt/mmc/DCIM/a/b.jpg"
                               << "/a/b.jpg"
                               << "/mnt/mmc/DCIM/a/b.jpeg"
                               << "M/a/b.jpg"
                               << "M/a/b.png";
        QTest::newRow("deeper, chinese machine") << "一号机"
                                                 << "/mnt/mmc/DCIM/2024/01/31/080000.JPG"
                                                 << "/2024/01/31/080000.JPG"
                                                 << "/mnt/mmc/DCIM/2024/01/31/080000.jpeg"
                                                 << "一号机/2024/01/31/080000.JPG"
                                                 << "一号机/2024/01/31/080000.png";
        // A name without a dot gains the extensions rather than losing text, and a dot inside a
        // folder name (next row) is not taken as an extension.
        QTest::newRow("no extension") << "M"
                                      << "/mnt/mmc/DCIM/a/photo"
                                      << "/a/photo"
                                      << "/mnt/mmc/DCIM/a/photo.jpeg"
                                      << "M/a/photo"
                                      << "M/a/photo.png";
        QTest::newRow("dot in a folder name") << "M"
                                              << "/mnt/mmc/DCIM/v1.2/p"
                                              << "/v1.2/p"
                                              << "/mnt/mmc/DCIM/v1.2/p.jpeg"
                                              << "M/v1.2/p"
                                              << "M/v1.2/p.png";
        QTest::newRow("file directly below the root") << "M"
                                                      << "/mnt/mmc/DCIM/p.jpg"
                                                      << "/p.jpg"
                                                      << "/mnt/mmc/DCIM/p.jpeg"
                                                      << "M/p.jpg"
                                                      << "M/p.png";
        // A relative path keeps its text unchanged in img and is joined below root/M, so it is
        // mapped rather than refused.
        QTest::newRow("without the prefix stays in the machine's folder") << "M"
                                                                          << "d/p.jpg"
                                                                          << "d/p.jpg"
                                                                          << "d/p.jpeg"
                                                                          << "M/d/p.jpg"
                                                                          << "M/d/p.png";
        // An absolute path from another root is not refused either. It keeps its leading slash in
        // img, yet is still placed inside root/M, so the machine folder bounds where it lands.
        QTest::newRow("other root stays in the machine's folder") << "M"
                                                                  << "/etc/passwd"
                                                                  << "/etc/passwd"
                                                                  << "/etc/passwd.jpeg"
                                                                  << "M/etc/passwd"
                                                                  << "M/etc/passwd.png";
    }
    // Each row runs in a fresh temporary root. img1 must come back as given, and every derived key
    // must match the row exactly. root.filePath joins the expected relative path, so a doubled or
    // missing separator in the mapping would fail the comparison.
    void mapsTerminalPathIntoTheStore() {
        QFETCH(QString, machine);
        QFETCH(QString, img1);
        QFETCH(QString, img);
        QFETCH(QString, img2);
        QFETCH(QString, below);
        QFETCH(QString, belowPng);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        Message record = Record(machine, img1);
        QVERIFY(MapPhotoPaths(record, root.path()));
        QCOMPARE(record.text(QStringLiteral("img1")), img1);
        QCOMPARE(record.text(QStringLiteral("img")), img);
        QCOMPARE(record.text(QStringLiteral("img2")), img2);
        QCOMPARE(record.text(QStringLiteral("dst_img1")), root.filePath(below));
        QCOMPARE(record.text(QStringLiteral("dst_img2")), root.filePath(belowPng));
        // The destination folder, root/M plus img's folders, must have been created by the call.
        QVERIFY(QFileInfo(root.filePath(below)).dir().exists());
        QVERIFY(!QFileInfo::exists(root.filePath(below)));  // only the folder is made
        // Mapping only adds keys and leaves the command untouched.
        QCOMPARE(record.text(QStringLiteral("CMD")), QStringLiteral("STORE"));
    }

    // The root is passed with a trailing slash, and dst_img1 must still equal the join without
    // "//". The new keys must be appended after the original three, in the order img, img2,
    // dst_img1, dst_img2.
    void keysAreAppendedToTheRecord() {
        QTemporaryDir root;
        Message record = Record(QStringLiteral("M"), QStringLiteral("/mnt/mmc/DCIM/a/b.jpg"));
        QVERIFY(MapPhotoPaths(record, root.path() + QStringLiteral("/")));
        QCOMPARE(record.keys(),
                 QStringList({"CMD", "machine", "img1", "img", "img2", "dst_img1", "dst_img2"}));
        QCOMPARE(record.text(QStringLiteral("dst_img1")),
                 root.filePath(QStringLiteral("M/a/b.jpg")));
    }

    // Both an empty img1 and a missing img1 must fall back to imgPath.
    void emptyImg1TakesImgPath_data() {
        QTest::addColumn<bool>("img1Present");
        QTest::newRow("img1 empty") << true;
        QTest::newRow("img1 missing") << false;
    }
    // Record gets a null img1 plus an imgPath. In the "missing" row, img1 is removed before the
    // call. Afterwards img1 must hold imgPath's value, and the usual derivation follows from it,
    // including creating root/M/x.
    void emptyImg1TakesImgPath() {
        QFETCH(bool, img1Present);
        QTemporaryDir root;
        Message record =
            Record(QStringLiteral("M"), QString(), QStringLiteral("/mnt/mmc/DCIM/x/y.jpg"));
        if (!img1Present) {
            record.remove(QStringLiteral("img1"));
        }
        QVERIFY(MapPhotoPaths(record, root.path()));
        QCOMPARE(record.text(QStringLiteral("img1")), QStringLiteral("/mnt/mmc/DCIM/x/y.jpg"));
        QCOMPARE(record.text(QStringLiteral("img")), QStringLiteral("/x/y.jpg"));
        QCOMPARE(record.text(QStringLiteral("dst_img1")),
                 root.filePath(QStringLiteral("M/x/y.jpg")));
        QVERIFY(QDir(root.filePath(QStringLiteral("M/x"))).exists());
    }

    // When both are set, img1 decides: the destination comes from "/a/b.jpg", not from imgPath's
    // "/x/y.jpg".
    void img1WinsOverImgPath() {
        QTemporaryDir root;
        Message record = Record(QStringLiteral("M"), QStringLiteral("/mnt/mmc/DCIM/a/b.jpg"),
                                QStringLiteral("/mnt/mmc/DCIM/x/y.jpg"));
        QVERIFY(MapPhotoPaths(record, root.path()));
        QCOMPARE(record.text(QStringLiteral("dst_img1")),
                 root.filePath(QStringLiteral("M/a/b.jpg")));
    }

    // Paths that would leave the store, or name no file in it: refused, nothing made or set.
    void refusesPathsOutsideTheStore_data() {
        // Each row has a bad img1 or a bad machine, and any one of them is enough to refuse the
        // record.
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("img1");
        QTest::newRow("climbs out") << "M"
                                    << "/mnt/mmc/DCIM/../../etc/x.jpg";
        QTest::newRow("climbs out midway") << "M"
                                           << "/mnt/mmc/DCIM/a/../../b.jpg";
        // Even a dot-dot that would resolve to a path still inside the store is refused. The rows
        // that follow refuse "." as well, so the check works on segments, not on where the path
        // resolves.
        QTest::newRow("climbs within") << "M"
                                       << "/mnt/mmc/DCIM/a/../b.jpg";
        QTest::newRow("dot segment") << "M"
                                     << "/mnt/mmc/DCIM/./b.jpg";
        QTest::newRow("trailing dot-dot") << "M"
                                          << "/mnt/mmc/DCIM/a/..";
        QTest::newRow("relative climb") << "M"
                                        << "../x.jpg";
        // An empty segment after the prefix is refused, so a doubled slash cannot start an
        // absolute path below the store.
        QTest::newRow("absolute after the prefix") << "M"
                                                   << "/mnt/mmc/DCIM//etc/x.jpg";
        // Backslashes are refused whether they act as separators or sit inside a file name, as is
        // an embedded NUL.
        QTest::newRow("backslash separators") << "M"
                                              << "/mnt/mmc/DCIM/..\\..\\x.jpg";
        QTest::newRow("backslash in a name") << "M"
                                             << "/mnt/mmc/DCIM/a\\b.jpg";
        QTest::newRow("NUL") << "M"
                             << QString(QStringLiteral("/mnt/mmc/DCIM/a") + QChar(0) + u"/b.jpg");
        // From here, img1 names no file: a trailing slash, the bare prefix, or nothing at all.
        QTest::newRow("folder, no file") << "M"
                                         << "/mnt/mmc/DCIM/a/";
        QTest::newRow("the root itself") << "M"
                                         << "/mnt/mmc/DCIM";
        QTest::newRow("no photo") << "M"
                                  << "";
        // The machine becomes a single folder below the root, so it must be one non-empty segment.
        // Rows for ".", "..", either slash and NUL are refused.
        QTest::newRow("machine dot-dot") << ".."
                                         << "/mnt/mmc/DCIM/a/b.jpg";
        QTest::newRow("machine dot") << "."
                                     << "/mnt/mmc/DCIM/a/b.jpg";
        QTest::newRow("machine with slash") << "a/b"
                                            << "/mnt/mmc/DCIM/a/b.jpg";
        QTest::newRow("machine with backslash") << "..\\x"
                                                << "/mnt/mmc/DCIM/a/b.jpg";
        QTest::newRow("machine with NUL")
            << QString(QStringLiteral("M") + QChar(0)) << "/mnt/mmc/DCIM/a/b.jpg";
        QTest::newRow("machine empty") << ""
                                       << "/mnt/mmc/DCIM/a/b.jpg";
    }
    // The root is a fresh PIC folder inside a temporary parent, so a folder made beside or above
    // the root would show up in the listing of the parent. A refusal must answer false and leave
    // only the root on disk. The record must compare equal to its copy, and no derived key may be
    // present.
    void refusesPathsOutsideTheStore() {
        QFETCH(QString, machine);
        QFETCH(QString, img1);
        QTemporaryDir parent;
        QVERIFY(parent.isValid());
        const QString root = parent.filePath(QStringLiteral("PIC"));
        QVERIFY(QDir().mkpath(root));
        Message record = Record(machine, img1);
        const Message before = record;
        QVERIFY(!MapPhotoPaths(record, root));
        QCOMPARE(EverythingBelow(parent.path()), QStringList{root});
        QCOMPARE(record, before);
        for (const char* key : {"img", "img2", "dst_img1", "dst_img2"}) {
            QVERIFY2(!record.contains(QLatin1String(key)), key);
        }
    }

    // The imgPath fallback happens before the path check. Even when the borrowed path is refused,
    // img1 keeps it, while no destination is set and nothing is created.
    void refusedImgPathIsStillCopiedToImg1() {
        QTemporaryDir root;
        Message record =
            Record(QStringLiteral("M"), QString(), QStringLiteral("/mnt/mmc/DCIM/../x.jpg"));
        QVERIFY(!MapPhotoPaths(record, root.path()));
        QCOMPARE(record.text(QStringLiteral("img1")), QStringLiteral("/mnt/mmc/DCIM/../x.jpg"));
        QVERIFY(!record.contains(QStringLiteral("dst_img1")));
        QVERIFY(EverythingBelow(root.path()).isEmpty());
    }

    // An empty root is refused, and no destination key is set.
    void emptyRootIsRefused() {
        Message record = Record(QStringLiteral("M"), QStringLiteral("/mnt/mmc/DCIM/a/b.jpg"));
        QVERIFY(!MapPhotoPaths(record, QString()));
        QVERIFY(!record.contains(QStringLiteral("dst_img1")));
    }

    // A plain file named M sits where the machine folder must be created, so creating root/M/a
    // fails and the call answers false. Unlike the refusals above, dst_img1 is still expected to
    // be set, so keys are written before the folder is made.
    void folderThatCannotBeMadeAnswersFalse() {
        QTemporaryDir root;
        QFile blocker(root.filePath(QStringLiteral("M")));  // a file where the folder belongs
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Message record = Record(QStringLiteral("M"), QStringLiteral("/mnt/mmc/DCIM/a/b.jpg"));
        QVERIFY(!MapPhotoPaths(record, root.path()));
        QCOMPARE(record.text(QStringLiteral("dst_img1")),
                 root.filePath(QStringLiteral("M/a/b.jpg")));
    }

    // StoredImg1 removes "/mnt/mmc/DCIM/" together with its slash, only at the start and only
    // once, matching case exactly. The bare prefix without a slash stays unchanged, and empty
    // gives empty. Unlike img in the mapping, the stored form has no leading slash: "a/b.jpg", not
    // "/a/b.jpg".
    void storedImg1DropsTheTerminalRoot_data() {
        QTest::addColumn<QString>("img1");
        QTest::addColumn<QString>("stored");
        QTest::newRow("usual") << "/mnt/mmc/DCIM/a/b.jpg"
                               << "a/b.jpg";
        QTest::newRow("file at the root") << "/mnt/mmc/DCIM/p.jpg"
                                          << "p.jpg";
        QTest::newRow("no prefix") << "d/p.jpg"
                                   << "d/p.jpg";
        QTest::newRow("prefix without slash") << "/mnt/mmc/DCIM"
                                              << "/mnt/mmc/DCIM";
        QTest::newRow("only the first") << "/mnt/mmc/DCIM/mnt/mmc/DCIM/x.jpg"
                                        << "mnt/mmc/DCIM/x.jpg";
        QTest::newRow("other case kept") << "/MNT/mmc/DCIM/a.jpg"
                                         << "/MNT/mmc/DCIM/a.jpg";
        QTest::newRow("empty") << ""
                               << "";
    }
    void storedImg1DropsTheTerminalRoot() {
        QFETCH(QString, img1);
        QFETCH(QString, stored);
        QCOMPARE(StoredImg1(img1), stored);
    }

    // Only the text after the last dot of the file name is replaced, and a name without a dot
    // gains the extension. A dot in a folder name does not count. For example, "/a/b.c.jpg"
    // becomes "/a/b.c.png" and "b.jpeg" becomes "b.png".
    void changeFileExt_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("changed");
        QTest::newRow("extension") << "/a/b.jpg"
                                   << "/a/b.png";
        QTest::newRow("two dots") << "/a/b.c.jpg"
                                  << "/a/b.c.png";
        QTest::newRow("none") << "/a/b"
                              << "/a/b.png";
        QTest::newRow("dot in folder only") << "/a.d/b"
                                            << "/a.d/b.png";
        QTest::newRow("plain name") << "b.jpeg"
                                    << "b.png";
    }
    void changeFileExt() {
        QFETCH(QString, path);
        QFETCH(QString, changed);
        QCOMPARE(ChangeFileExt(path, QStringLiteral(".png")), changed);
    }
};

// Creates only a QCoreApplication, since these tests use files and records but no widgets.
QTEST_GUILESS_MAIN(PhotoStoreTest)
#include "PhotoStoreTest.moc"
