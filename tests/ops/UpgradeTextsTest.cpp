// The upgrade's pure rules: the package for a version, the add-on files, the package names an
// operator may type, the download progress line.
#include <QTest>

#include "ops/UpgradeTexts.h"

using namespace station::ops;

class UpgradeTextsTest : public QObject {
    Q_OBJECT

private slots:
    // The rows show the rule. The edition is the text after the version's first underscore, up to
    // a space, with month tags removed. With no edition left, the bare base name remains.
    void packageForVersion_data() {
        QTest::addColumn<QString>("appVer");
        QTest::addColumn<QString>("package");
        // The four cases of the version texts terminals report.
        QTest::newRow("edition and month tag") << "V1.2_rtsp_Mar 20240301"
                                               << "Brumo_rtsp.zip";
        QTest::newRow("no edition") << "V1.2 20240301"
                                    << "Brumo.zip";
        QTest::newRow("month tag only") << "V1.2_Mar 20240301"
                                        << "Brumo.zip";
        QTest::newRow("edition, nothing after") << "V1.2_rtsp"
                                                << "Brumo_rtsp.zip";
        // Around them.
        QTest::newRow("other month, other edition") << "2.05_4g_Dec 2023"
                                                    << "Brumo_4g.zip";
        // Both "Mar" tags are removed, leaving "_x"; the text after the space is ignored.
        QTest::newRow("every occurrence goes") << "V1.2_Mar_x_Mar 1"
                                               << "Brumo_x.zip";
        // "Ma" is removed like a tag, so no edition remains; the "q" in the next row is kept.
        QTest::newRow("short edition in the tag list") << "V1.2_Ma"
                                                       << "Brumo.zip";
        QTest::newRow("short edition kept") << "V1.2_q"
                                            << "Brumo_q.zip";
        QTest::newRow("version alone") << "V1.2"
                                       << "Brumo.zip";
        // A 40-letter edition keeps 31 letters. The part after the base name is therefore the
        // underscore plus 31 letters, 32 characters before ".zip".
        QTest::newRow("edition cut at 32 characters")
            << "V1.2_" + QString(40, QLatin1Char('a'))
            << "Brumo_" + QString(31, QLatin1Char('a')) + ".zip";
    }
    void packageForVersion() {
        QFETCH(QString, appVer);
        QFETCH(QString, package);
        // Each row runs its version text through UpgradePackageName and expects exactly the
        // package name.
        QCOMPARE(UpgradePackageName(appVer), package);
    }

    // Captions and file names share the indices 0 to 3. The hint is the four file names joined by
    // commas, with no spaces.
    void addOnFiles() {
        QCOMPARE(AddOnCaptions(),
                 (QStringList{QStringLiteral("通讯模块"), QStringLiteral("网页程序"),
                              QStringLiteral("相机检测程序"), QStringLiteral("视频流抓拍库")}));
        const QStringList files{QStringLiteral("connect.zip"), QStringLiteral("view.cgi.zip"),
                                QStringLiteral("camcheck.zip"), QStringLiteral("lib34full.tar.gz")};
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(AddOnFileName(i), files.at(i));
        }
        QCOMPARE(AddOnHint(), files.join(QLatin1Char(',')));
    }

    // Only a single plain file name is accepted. Slashes, a leading "..", CR/LF, and empty or
    // blank names are rejected, while dots inside a name are allowed.
    void packageNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "Brumo_rtsp.zip" << true;
        QTest::newRow("dots inside a name") << "Brumo.v2.zip" << true;
        QTest::newRow("folder") << "pkg/Brumo.zip" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("parent") << "..Brumo.zip" << false;
        QTest::newRow("parent only") << ".." << false;
        QTest::newRow("line break") << "Brumo.zip\r\nDELE x" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "  " << false;
    }
    void packageNames() {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(IsSafePackageName(name), safe);
    }

    // The percentage is the done count over the total, with two decimals, rounded: 100 of 300
    // gives 33.33 and 2 of 3 gives 66.67.
    void progressLine() {
        QCOMPARE(DownloadProgressText(0, 300), QStringLiteral("正在下载文件(0.00%)..."));
        QCOMPARE(DownloadProgressText(100, 300), QStringLiteral("正在下载文件(33.33%)..."));
        QCOMPARE(DownloadProgressText(2, 3), QStringLiteral("正在下载文件(66.67%)..."));
        QCOMPARE(DownloadProgressText(300, 300), QStringLiteral("正在下载文件(100.00%)..."));
    }
};

QTEST_GUILESS_MAIN(UpgradeTextsTest)
#include "UpgradeTextsTest.moc"
