#include "devices/DeviceCombo.h"

#include "devices/ConfigRepository.h"

namespace station::devices {

void FillDeviceCombo(ComboTarget& target, ConfigRepository& repository, bool withAllItem) {
    target.clear();
    for (const DeviceRecord& row : repository.all()) {
        target.addItem(row.name, row.id);
    }
    if (withAllItem) {
        target.addItem(kAllDevices, QVariant());
    }
    target.setCurrentIndex(0);
}

}  // namespace station::devices
