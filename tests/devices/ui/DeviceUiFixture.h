// The device registry over a fresh database, as the composition root builds it, for the page
// tests of this folder.
#pragma once

#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>

#include "db/Database.h"
#include "db/StationSchema.h"
#include "devices/ConfigEditor.h"
#include "devices/ConfigListModel.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"

namespace station::test {

struct DeviceStation {
    DeviceStation() {
        database = test::OpenFreshStation(dir.databasePath());
        repository = std::make_unique<devices::ConfigRepository>(*database);
        net = std::make_unique<devices::NetDeviceList>(clock);
        editor = std::make_unique<devices::ConfigEditor>(*repository, list, *net);
    }

    // Stores a terminal as a registered device with the usual defaults.
    qint64 store(const QString& machine, const QString& name) {
        devices::DeviceRecord record;
        record.machine = machine;
        record.name = name;
        record.addr = repository->count() + 1;
        record.brushBetween = 8;
        record.class1 = QStringLiteral("00:00");
        record.class2 = QStringLiteral("23:59");
        return repository->insert(record);
    }
    // Stores `count` devices "A0000000000n" named "设备n".
    void storeDevices(int count) {
        for (int n = 1; n <= count; ++n) {
            store(QStringLiteral("A0000000000%1").arg(n), QStringLiteral("设备%1").arg(n));
        }
    }
    // Start-up: the configuration list from Config, the network list refreshed.
    void start() {
        editor->fillList();
        net->muRefreshClick(*repository);
    }
    QStringList listTexts() const {
        QStringList texts;
        for (int row = 1; row < list.rowCount(); ++row) {
            texts << list.data(list.index(row), Qt::DisplayRole).toString();
        }
        return texts;
    }

    TempDataDir dir;
    FakeClock clock;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<devices::ConfigRepository> repository;
    devices::ConfigListModel list;
    std::unique_ptr<devices::NetDeviceList> net;
    std::unique_ptr<devices::ConfigEditor> editor;
    ScriptedPrompter prompter;
};

// Renders a widget; with STATION_SNAPSHOT_DIR set, also keeps the picture there for a look.
inline QImage Snapshot(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    const QString folder = qEnvironmentVariable("STATION_SNAPSHOT_DIR");
    if (!folder.isEmpty()) {
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

// How many different colours a region holds: a blank area has one.
inline int ColourCount(const QImage& image, const QRect& area) {
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            colours.insert(image.pixel(x, y));
        }
    }
    return int(colours.size());
}

}  // namespace station::test
