#pragma once

#include <QDateTime>
#include <QString>

namespace station::devices {

// One row of the terminal table Config.
struct DeviceRecord {
    qint64 id = 0;  // engine-assigned; 0 for a row not yet stored
    QString machine;
    QString name;
    int addr = 0;
    int brushBetween = 0;
    // Shift starts as "HH:MM" (stored as Class1, Class2, Class3); the night shift counts only
    // when showC3 is set.
    QString morningStart;
    QString eveningStart;
    QString nightStart;
    QString ipAddr;
    int port = 0;
    QDateTime lstTime;
    QString ver;
    bool used = false;
    bool showC3 = false;
    bool disAddCard = false;
    QString ledText;
};

}  // namespace station::devices
