/*
 * Builds the entries of a device drop-down from every Config row, name with ID, and appends the
 * ID-less "[全部]" entry last when asked.
 */
#include "devices/DeviceCombo.h"

#include "devices/ConfigRepository.h"

namespace station::devices {

QList<DeviceChoice> DeviceChoices(ConfigRepository& repository, bool withAllItem) {
    QList<DeviceChoice> choices;
    for (const DeviceRecord& row : repository.all()) {
        choices.append({row.name, row.id});
    }
    if (withAllItem) {
        choices.append({kAllDevices, std::nullopt});
    }
    return choices;
}

}  // namespace station::devices
