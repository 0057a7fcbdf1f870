#pragma once

#include <QString>
#include <QVariant>

namespace station::devices {

class ConfigRepository;

// Anything that lists choices with an attached value, such as a drop-down list.
class ComboTarget {
public:
    virtual ~ComboTarget() = default;
    virtual void clear() = 0;
    virtual void addItem(const QString& text, const QVariant& value) = 0;
    virtual void setCurrentIndex(int index) = 0;
};

inline const QString kAllDevices = QStringLiteral("[全部]");

// Fills a device drop-down list: one item per Config row (its name, with its ID as value), then
// "[全部]" without a value unless `withAllItem` is false; the first item is selected.
void FillDeviceCombo(ComboTarget& target, ConfigRepository& repository, bool withAllItem = true);

}  // namespace station::devices
