/*
 * Builds the network page's video area, a row of three buttons above a VideoPanel, and inserts two
 * browser items into the page's more menu ahead of muGetInfo. Each page command asks VideoCommands
 * for a PageTarget, and open routes it to nothing, to the replaceable browser opener, or to a page
 * window that is built on first use and shown through the replaceable window runner. 打开视频 toggles
 * the player. PhotoPreview shares the panel: it asks whether the player is playing and plays photo
 * files through it.
 */
#include "ops/ui/NetVideo.h"

#include <QAction>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Prompter.h"
#include "common/ui/Skin.h"
#include "devices/ui/NetPage.h"
#include "ops/FramePlayer.h"
#include "ops/PhotoPreview.h"
#include "ops/VideoCommands.h"
#include "ops/ui/ShowVideoWindow.h"
#include "ops/ui/VideoPanel.h"

namespace station::ops::ui {

// The panel starts without a parent. Adding it to the area's layout makes it a child of the area.
NetVideo::NetVideo(devices::ui::NetPage& page, VideoCommands& commands, Prompter& prompter,
                   const Clock& clock)
    : QObject(&page),
      m_page(page),
      m_commands(commands),
      m_prompter(prompter),
      m_panel(new VideoPanel),
      m_runWindow([](ShowVideoWindow& window) {
          // The window is maximized again before every showing, and exec blocks until it closes.
          window.setWindowState(Qt::WindowMaximized);
          window.exec();
      }),
      m_openBrowser([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    // The video buttons sit in a row over the player, so the page's button column keeps its
    // height.
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("videoArea"));
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    // Only as tall as the buttons while the player is hidden.
    areaLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    areaLayout->addLayout(m_buttonRow);
    // Stretch factor 1 gives the panel all the spare height while it is visible.
    areaLayout->addWidget(m_panel, 1);
    page.addPanel(area);
    // Both callbacks reach the panel through this object, so the preview is created only after
    // m_panel exists.
    m_preview = std::make_unique<PhotoPreview>(
        clock, [this] { return m_panel->player().isPlaying(); },
        [this](const QString& path) { m_panel->play(path, FramePlayer::Source::PhotoFile); });

    connect(addButton(QStringLiteral("btRtsp"), QStringLiteral("打开视频")), &QPushButton::clicked,
            this, &NetVideo::btRtspClick);
    connect(addButton(QStringLiteral("btHttp"), QStringLiteral("设备主页")), &QPushButton::clicked,
            this, &NetVideo::btHttpClick);
    connect(addButton(QStringLiteral("btCamHttp"), QStringLiteral("相机主页")),
            &QPushButton::clicked, this, &NetVideo::btCamHttpClick);
    // The trailing stretch keeps the buttons packed to the left of the row.
    m_buttonRow->addStretch(1);

    // Ahead of the device information items, with a separator after them.
    QAction* before = page.moreMenu()->findChild<QAction*>(QStringLiteral("muGetInfo"));
    connect(addMenuItem(QStringLiteral("muMlxByBrowser"), QStringLiteral("浏览器中打开设备主页"),
                        before),
            &QAction::triggered, this, &NetVideo::muMlxByBrowserClick);
    connect(addMenuItem(QStringLiteral("muOpenByBrowser"), QStringLiteral("浏览器中打开相机主页"),
                        before),
            &QAction::triggered, this, &NetVideo::muOpenByBrowserClick);
    // The separator goes before muGetInfo, which places it after the two items just inserted.
    page.addMenuSeparator(before);
}

NetVideo::~NetVideo() = default;

QPushButton* NetVideo::addButton(const QString& name, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    station::ui::SetSkinElement(button, QStringLiteral("button"));
    m_buttonRow->addWidget(button);
    return button;
}

QAction* NetVideo::addMenuItem(const QString& name, const QString& text, QAction* before) {
    QAction* action = m_page.addMenuItem(text, before);
    action->setObjectName(name);
    return action;
}

void NetVideo::btRtspClick() {
    FramePlayer& player = m_panel->player();
    // While playing, the button only offers to stop. Only a Yes answer stops the player, and no
    // new stream starts in either case.
    if (player.isPlaying()) {
        if (MessageBoxAuto(m_prompter, QStringLiteral("正在播放，是否停止?")) == mb::kIdYes) {
            m_panel->stop();
        }
        return;
    }
    const QString address = m_commands.streamToPlay();
    // An empty address ends the click without showing the panel.
    if (address.isEmpty()) {
        return;
    }
    m_panel->play(address);
}

void NetVideo::btHttpClick() {
    open(m_commands.terminalPage());
}

void NetVideo::btCamHttpClick() {
    open(m_commands.cameraPage());
}

void NetVideo::muMlxByBrowserClick() {
    open(m_commands.terminalPageInBrowser());
}

void NetVideo::muOpenByBrowserClick() {
    open(m_commands.cameraPageInBrowser());
}

void NetVideo::offerRecordPhoto(const QString& messageText) {
    m_preview->offerRecord(messageText);
}

void NetVideo::open(const PageTarget& target) {
    switch (target.where) {
        case PageTarget::Where::Nothing:
            break;
        case PageTarget::Where::Browser:
            m_openBrowser(target.url);
            break;
        case PageTarget::Where::PageWindow:
            // The window is created on the first PageWindow target, parented to the page's
            // top-level window, and reused after that.
            if (!m_window) {
                m_window = new ShowVideoWindow(m_page.window());
            }
            // Navigation starts before the modal showing, so the page loads while the window is
            // up.
            m_window->navigate(target.url);
            m_runWindow(*m_window);
            break;
    }
}

}  // namespace station::ops::ui
