#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace station::devices {

class ConfigRepository;

inline const QString kAllDevices = QStringLiteral("[全部]");

// One entry of a device drop-down list: the device's name and its Config ID; "[全部]" has none.
struct DeviceChoice {
    QString name;
    std::optional<qint64> number;

    bool operator==(const DeviceChoice&) const = default;
};

// The entries of a device drop-down list: one per Config row in the repository's order, then
// "[全部]" unless `withAllItem` is false. The list selects its first entry.
QList<DeviceChoice> DeviceChoices(ConfigRepository& repository, bool withAllItem = true);

}  // namespace station::devices
