#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

class QAction;
class QHBoxLayout;
class QPushButton;

namespace station {
class Clock;
class Prompter;
}  // namespace station
namespace station::devices::ui {
class NetPage;
}
namespace station::ops {
class PhotoPreview;
class VideoCommands;
struct PageTarget;
}  // namespace station::ops

namespace station::ops::ui {

class ShowVideoWindow;
class VideoPanel;

// The network page's video and web page commands: the buttons 打开视频, 设备主页 and 相机主页,
// the items 浏览器中打开设备主页 and 浏览器中打开相机主页 of the "更多..." menu, the player panel
// pnlRtsp and the preview of new records' photos in it. Lives on the main thread as a child of
// the page.
class NetVideo : public QObject {
    Q_OBJECT
public:
    // Shows the page window modally; tests show it without a modal loop instead.
    using WindowRunner = std::function<void(ShowVideoWindow&)>;
    // Opens an address in the desktop's default browser.
    using BrowserOpener = std::function<void(const QUrl&)>;

    NetVideo(devices::ui::NetPage& page, VideoCommands& commands, Prompter& prompter,
             const Clock& clock);
    ~NetVideo() override;

    VideoPanel* panel() const { return m_panel; }
    // The page window, made on its first use; nullptr before.
    ShowVideoWindow* pageWindow() const { return m_window; }
    void setWindowRunner(WindowRunner runner) { m_runWindow = std::move(runner); }
    void setBrowserOpener(BrowserOpener opener) { m_openBrowser = std::move(opener); }

    void btRtspClick();
    void btHttpClick();
    void btCamHttpClick();
    void muMlxByBrowserClick();
    void muOpenByBrowserClick();

    // A record notice's message text: its first photo is offered to the preview.
    void offerRecordPhoto(const QString& messageText);

private:
    void open(const PageTarget& target);
    QPushButton* addButton(const QString& name, const QString& text);
    QAction* addMenuItem(const QString& name, const QString& text, QAction* before);

    devices::ui::NetPage& m_page;
    VideoCommands& m_commands;
    Prompter& m_prompter;
    VideoPanel* m_panel;
    QHBoxLayout* m_buttonRow = nullptr;
    ShowVideoWindow* m_window = nullptr;
    std::unique_ptr<PhotoPreview> m_preview;
    WindowRunner m_runWindow;
    BrowserOpener m_openBrowser;
};

}  // namespace station::ops::ui
