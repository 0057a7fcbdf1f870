#pragma once

#include <QString>

namespace station::usb {

// Formats the disk mounted at a root before an export.
class DiskFormatter {
public:
    struct Result {
        bool done = false;
        QString root;     // where the formatted disk is mounted now, when done
        QString message;  // when not done: what to tell the operator; empty to stop silently
    };
    virtual ~DiskFormatter() = default;
    virtual Result format(const QString& root) = 0;
};

// Formats through the UDisks2 service as FAT32 with the old label: unmount, format, mount again.
// Without the service it formats nothing and says so.
class UDisks2Formatter final : public DiskFormatter {
public:
    // `busAddress` empty: the system bus.
    explicit UDisks2Formatter(QString busAddress = QString())
        : m_busAddress(std::move(busAddress)) {}
    Result format(const QString& root) override;

private:
    QString m_busAddress;
};

}  // namespace station::usb
