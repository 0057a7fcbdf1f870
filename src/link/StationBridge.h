#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace station {
class Clock;
}
namespace station::devices {
class NetDeviceList;
}

namespace station::link {

// Where a terminal can be reached for commands.
struct TerminalAddress {
    QString ipAddr;
    int port = 0;
};

// The servers' way to main-thread state. Lives on the main thread; the servers call it from
// their thread with `post`, which runs the work on the main thread and hands the result back to
// the caller's thread through `reply` (nothing blocks on either side).
class StationBridge : public QObject {
    Q_OBJECT
public:
    StationBridge(devices::NetDeviceList& netList, QObject* parent = nullptr);

    // Marks a terminal as heard from; true when it is registered (its entry has a name).
    bool markSeen(const QString& machine, const QString& ipAddress);
    // The address of the network list entry of a machine code, if any.
    std::optional<TerminalAddress> terminalAddress(const QString& machine) const;

    // Runs `work` on the main thread, then `done` with its result in `context`'s thread.
    template <typename Result>
    void post(QObject* context, std::function<Result()> work, std::function<void(Result)> done) {
        QMetaObject::invokeMethod(this, [context, work = std::move(work), done = std::move(done)] {
            Result result = work();
            QMetaObject::invokeMethod(context, [done, result] { done(result); });
        });
    }
    // Runs `work` on the main thread; nothing comes back.
    void post(std::function<void()> work) { QMetaObject::invokeMethod(this, std::move(work)); }

signals:
    // A record was handled (its message text, with the outcome); main thread.
    void recordNotice(const QString& messageText);
    // A terminal reported a new card (its message text); main thread.
    void newCard(const QString& messageText);

private:
    devices::NetDeviceList& m_netList;
};

}  // namespace station::link
