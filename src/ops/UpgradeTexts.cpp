/*
 * Turns a terminal's AppVer text into the name of the package that fits it, and supplies the fixed
 * package choices, add-on captions, add-on file names and progress text of the upgrade dialog.
 * Each function is pure and builds its result anew on every call.
 */
#include "ops/UpgradeTexts.h"

#include "common/TextHelpers.h"

namespace station::ops {

namespace {
// Each tag is four characters, the length of the tail that UpgradePackageName compares against
// this list.
const QString kMonthTags =
    QStringLiteral("_Jan/_Feb/_Mar/_Apr/_May/_Jun/_Jul/_Aug/_Sep/_Oct/_Nov/_Dec");
}

QString UpgradePackageName(const QString& appVer) {
    // Example: appVer "XXXX_4g_Mar rest" gives mid(4, 32) "_4g_Mar rest", field 0 "_4g_Mar", tail
    // "_Mar", edition "_4g", and the name "Brumo_4g.zip".
    QString edition = FieldAt(appVer.mid(4, 32), 0, QLatin1Char(' '));
    const QString tail = edition.right(4);
    if (!tail.isEmpty() && kMonthTags.contains(tail)) {
        // remove() drops every occurrence of the tag, not only the trailing one.
        edition.remove(tail);
    }
    return QStringLiteral("Brumo") + edition + QStringLiteral(".zip");
}

QStringList UpgradePackageChoices() {
    return {QStringLiteral("Brumo.zip"),      QStringLiteral("Brumo_rtsp.zip"),
            QStringLiteral("Brumo_4g.zip"),   QStringLiteral("Brumo_4g_rtsp.zip"),
            QStringLiteral("Brumo_wifi.zip"), QStringLiteral("Brumo_wifi_rtsp.zip")};
}

QStringList AddOnCaptions() {
    return {QStringLiteral("通讯模块"), QStringLiteral("网页程序"), QStringLiteral("相机检测程序"),
            QStringLiteral("视频流抓拍库")};
}

QString AddOnHint() {
    return QStringLiteral("connect.zip,view.cgi.zip,camcheck.zip,lib34full.tar.gz");
}

QString AddOnFileName(int index) {
    // The index follows AddOnCaptions' order: index 0 gives "connect.zip", index 3 gives
    // "lib34full.tar.gz".
    return FieldAt(AddOnHint(), index, QLatin1Char(','));
}

bool IsSafePackageName(const QString& name) {
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1String(".."))) {
        return false;
    }
    for (const QChar c : name) {
        // Rejects the C0 control characters and DEL; all other characters, non-ASCII ones
        // included, pass.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

QString DownloadProgressText(qint64 done, qint64 total) {
    // A total of zero or less shows 0.00% instead of dividing; done 512 of 2048 shows "25.00".
    const double percent = total > 0 ? double(done) / double(total) * 100.0 : 0.0;
    return QStringLiteral("正在下载文件(%1%)...").arg(percent, 0, 'f', 2);
}

}  // namespace station::ops
