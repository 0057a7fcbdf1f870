#pragma once

#include <QPixmap>
#include <QString>

namespace station::reports {
struct DetailRow;
}

namespace station::reports::ui {

// Where a record's photos are in the local photo store, and the picture shown for a missing one.
class RecordPhoto {
public:
    // The skin's fixed picture for a missing photo.
    static const QString kFallbackPath;  // ":/skin/pictures/TopicMaps-X.png"

    // dataFolder/PIC/<Machine>/<img1>. Empty (no photo) when the record names none, or when
    // its names would lead outside the machine's folder.
    static QString FirstPath(const QString& dataFolder, const DetailRow& row);
    // The first path with the extension ".png"; empty when the first is.
    static QString SecondPath(const QString& dataFolder, const DetailRow& row);
    static bool Exists(const QString& path);
    // The fallback picture from the skin, or one drawn here when the skin lacks it.
    static QPixmap Fallback();
};

}  // namespace station::reports::ui
