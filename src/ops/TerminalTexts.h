#pragma once

#include <QDateTime>
#include <QString>

namespace station::link {
class Message;
}

namespace station::ops {

// The messages and reports of the operator commands to a terminal. Pure functions.

// SetMem with a terminal's settings. Without the night shift, Class3 carries Class2.
link::Message SettingsMessage(const QString& machine, int addr, int brushBetween,
                              const QString& class1, const QString& class2, const QString& class3,
                              bool showC3);
// AddCard for one card; Used is the number 1 or 0.
link::Message CardMessage(const QString& machine, const QString& cardId, const QString& plateNo,
                          bool used, const QString& groupName);
// GetInfo for the settings, and GetInfo naming every key of the state report.
link::Message SettingsRequest();
link::Message StateRequest();
// SetDateTime with the station's date-time text.
link::Message ClockMessage(const QDateTime& now);
// ReRead, as the text that goes out: the times to the minute, "yyyymmddhhnn".
QString RereadText(const QString& machine, const QDateTime& start, const QDateTime& end);

// The report after settings were sent, from the answered message.
QString SentSettingsReport(const link::Message& answered, bool showC3);
// The settings read back; the night shift only when it differs from the evening shift.
QString SettingsReport(const link::Message& answered);
// The thirteen lines of the state report, CR LF between them.
QString StateReport(const link::Message& answered);

// An address typed as "a.b.c.d" or "a.b.c.d:port".
struct AddressInput {
    QString address;  // the part before the first ':'
    int port = 0;     // 9092 when missing or not a port number
    bool valid = false;
};
AddressInput ParseAddressInput(const QString& input);

// The range the re-read dialog proposes on `today`: a calendar month back at 00:00:00 up to
// today 23:59:59.
struct TimeRange {
    QDateTime start;
    QDateTime end;
};
TimeRange DefaultRereadRange(const QDate& today);

}  // namespace station::ops
