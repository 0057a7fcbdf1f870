/*
 * Builds the on-disk paths of a record's photos under dataFolder/PIC/<machine> and supplies a
 * picture for a missing photo. FirstPath checks the record's names and rejects any path that
 * cleanPath resolves outside the machine's folder. SecondPath is built from FirstPath, so it gets
 * the same checks. Fallback uses the skin resource and paints its own picture only when that
 * resource fails to load.
 */
#include "reports/ui/RecordPhoto.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include "link/PhotoStore.h"
#include "reports/RecordsRepository.h"

namespace station::reports::ui {

namespace {
constexpr int kFallbackWidth = 320;
constexpr int kFallbackHeight = 240;

// True only for a single path component: empty, ".", "..", either slash and NUL are all refused,
// so the name cannot reach another folder.
bool IsPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

QPixmap DrawnFallback() {
    QPixmap picture(kFallbackWidth, kFallbackHeight);
    picture.fill(QColor(0xEE, 0xEE, 0xEE));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xBB, 0xBB, 0xBB), 6));
    const QRect frame = picture.rect().adjusted(8, 8, -8, -8);
    painter.drawRect(frame);
    painter.setPen(QPen(QColor(0xD0, 0x40, 0x40), 10, Qt::SolidLine, Qt::RoundCap));
    const QRect cross(frame.center() - QPoint(50, 50), QSize(100, 100));
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
    return picture;
}
}  // namespace

const QString RecordPhoto::kFallbackPath = QStringLiteral(":/skin/pictures/TopicMaps-X.png");

QString RecordPhoto::FirstPath(const QString& dataFolder, const DetailRow& row) {
    // machine must be one plain component, while img1 may hold subfolders; its containment is
    // checked after cleaning instead.
    if (!IsPlainName(row.machine) || row.img1.isEmpty() || row.img1.contains(QChar(0))) {
        return {};
    }
    const QString folder =
        QDir::cleanPath(QDir(dataFolder).filePath(QStringLiteral("PIC/") + row.machine));
    // cleanPath folds ".." away, so machine "M1" with img1 "../M1b/a.jpg" becomes
    // dataFolder/PIC/M1b/a.jpg, which lacks the prefix "PIC/M1/" and yields empty; the trailing
    // slash in the prefix stops a sibling such as M1b from matching.
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + row.img1);
    return path.startsWith(folder + QLatin1Char('/')) ? path : QString();
}

QString RecordPhoto::SecondPath(const QString& dataFolder, const DetailRow& row) {
    const QString first = FirstPath(dataFolder, row);
    return first.isEmpty() ? QString() : link::ChangeFileExt(first, QStringLiteral(".png"));
}

bool RecordPhoto::Exists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QPixmap RecordPhoto::Fallback() {
    // A null pixmap means the resource could not be loaded; DrawnFallback then paints a 320x240
    // grey frame with a red cross.
    const QPixmap skin(kFallbackPath);
    return skin.isNull() ? DrawnFallback() : skin;
}

}  // namespace station::reports::ui
