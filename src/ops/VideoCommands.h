#pragma once

#include <QString>
#include <QUrl>

namespace station {
class Prompter;
}
namespace station::link {
class CommandExchange;
}

namespace station::ops {

// Ports the terminal forwards to a camera that is not on its own network segment.
constexpr int kCameraPagePort = 8180;
constexpr int kCameraStreamPort = 8181;
constexpr int kTerminalPagePort = 80;

// The camera's host in a camera URL: the text after its first "@" up to the next "/" (the
// address with its port, when the URL names one). Empty without "@".
QString CameraHost(const QString& url);
// The first three dot-separated fields of both texts are equal; a port behind the last field
// does not matter.
bool SameSubnet(const QString& a, const QString& b);
// The stream address to play for a terminal at `terminalAddress`: the camera's own URL when the
// camera shares the terminal's segment, else the URL with every occurrence of the camera host
// replaced by the terminal's address and the forwarded stream port. A URL without a camera host
// is played as it is.
QString StreamAddress(const QString& rtspUrl, const QString& terminalAddress);

// Where a web page is opened, and which.
struct PageTarget {
    enum class Where { Nothing, PageWindow, Browser };
    Where where = Where::Nothing;
    QUrl url;

    bool operator==(const PageTarget&) const = default;
};

// The video and web page commands of the network page: the camera URLs read from the selected
// terminal and what each command opens. Selection, address and reply failures are told by the
// exchange; a camera URL without an address behind "@" is told here. Main thread only.
class VideoCommands {
public:
    static constexpr int kValueWaitMs = 3000;

    VideoCommands(link::CommandExchange& exchange, Prompter& prompter)
        : m_exchange(exchange), m_prompter(prompter) {}

    // The terminal's value for "Uri1" or "rtsp1"; empty when the exchange failed or the value
    // is empty. `terminalAddress`, when given, receives the selected terminal's address.
    QString GetCameraUrl(const QString& key, QString* terminalAddress = nullptr);

    // The stream address "打开视频" plays; empty when there is none.
    QString streamToPlay();
    // "设备主页": the terminal's page in the page window.
    PageTarget terminalPage();
    // "相机主页": the camera's page in the browser on the terminal's segment, else the forwarded
    // page in the page window.
    PageTarget cameraPage();
    // "浏览器中打开设备主页" and "浏览器中打开相机主页".
    PageTarget terminalPageInBrowser();
    PageTarget cameraPageInBrowser();

private:
    link::CommandExchange& m_exchange;
    Prompter& m_prompter;
};

}  // namespace station::ops
