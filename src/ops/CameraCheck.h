#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

#include "common/SettingsFile.h"
#include "ops/Notice.h"

namespace station::link {
class CommandExchange;
}

namespace station::ops {

// One camera the station knows of: its address and its snapshot and stream addresses.
struct CameraRow {
    QString address;
    QString snapshotUrl;  // HTTP
    QString streamUrl;    // RTSP
};

// What the terminal said about its two cameras: each slot's camera address, or kNoCamera.
struct CameraReading {
    QString camera1;
    QString camera2;
    bool snapshots1Disabled = false;
    bool snapshots2Disabled = false;
};

// One slot's drop-down as the operator left it: its text, and the camera row (or the "no
// camera" entry) when the operator picked the entry from the list.
struct CameraSlotInput {
    QString text;
    bool picked = false;
    int pickedRow = -1;  // a camera row; -1 with `picked`: the "no camera" entry
};

// The camera check of the terminal selected in the network list: reading and setting its two
// camera slots, the camera search on the terminal, the way to a camera's web page through the
// terminal and the simulated swipe. Every exchange goes through SendToSelectedDevice and tells
// its own failure. The camera list only grows; it outlives one terminal. Main thread.
class CameraCheck {
public:
    static constexpr int kExchangeWaitMs = 3000;
    static constexpr int kSearchWaitMs = 30000;
    static constexpr int kSwipeWaitMs = 8000;
    static constexpr int kBrowserDelayMs = 2000;
    static constexpr quint16 kForwardPort1 = 8180;
    static constexpr quint16 kForwardPort2 = 8280;

    static const QString kNoCamera;  // "<未配置>"
    static const QString kTestCard;  // the card of the simulated swipe
    static QString ReadDoneText();   // "读取参数成功！"
    static QString SearchingText();  // "正在检测..."
    static QString SetDoneText();    // "设置参数成功！"
    static QString InvalidAddressText(const QString& text);

    struct Services {
        link::CommandExchange& exchange;
        ConsoleAccess access;                          // the camera account
        std::function<void(const QUrl&)> openBrowser;  // the desktop's default browser
    };

    explicit CameraCheck(Services services) : m_s(std::move(services)) {}

    const std::vector<CameraRow>& cameras() const { return m_cameras; }
    // The address in the stream URL (after its first "@", up to the next ":", or a second "@",
    // or the end); a row is added when no row has it yet.
    QString AddCamera(const QString& snapshotUrl, const QString& streamUrl);
    // The camera's URLs built from an address with the camera account.
    QString SnapshotUrl(const QString& address) const;
    QString StreamUrl(const QString& address) const;

    // The terminal's cameras; nothing when it did not answer.
    std::optional<CameraReading> read();
    // Runs the camera search on the terminal and keeps the cameras it lists; gives its output
    // with CR LF line ends (empty when it did not answer).
    QString search();
    // Sets both slots. Gives what to tell: nothing when set; an invalid address or "设置失败！"
    // otherwise. `done` tells whether the terminal took it.
    std::optional<Notice> set(const CameraSlotInput& slot1, const CameraSlotInput& slot2,
                              bool* done);
    // Has the terminal at `terminalIp` forward `slot`'s port to the camera at `camera`, then opens
    // the camera's page through the terminal in the browser.
    std::optional<Notice> forwardToCamera(int slot, const QString& camera,
                                          const QString& terminalIp);
    // The shell commands that forward `port` of the terminal to port 80 of the camera; empty
    // unless the camera's address is a dotted IPv4 address.
    static QStringList ForwardingCommands(const QString& camera, quint16 port);
    // Swipes the test card on the terminal, enabling it and clearing its last swipe where the
    // results ask for it; each result goes to `append` as it comes.
    void swipe(const std::function<void(const QString&)>& append);

private:
    int rowOf(const QString& address) const;
    // The slot's two URLs; nullopt with the refusal when its text is no address.
    std::optional<Notice> slotUrls(const CameraSlotInput& slot, QString& snapshot,
                                   QString& stream) const;

    Services m_s;
    std::vector<CameraRow> m_cameras;
};

}  // namespace station::ops
