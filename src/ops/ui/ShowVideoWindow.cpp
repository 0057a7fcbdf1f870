/*
 * Builds a dialog filled edge to edge by a QWebEngineView. navigate only sets the URL, so loading
 * continues while the caller shows the window.
 */
#include "ops/ui/ShowVideoWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace station::ops::ui {

ShowVideoWindow::ShowVideoWindow(QWidget* parent)
    : QDialog(parent), m_browser(new QWebEngineView(this)) {
    setObjectName(QStringLiteral("TfrmShowVideo"));
    setWindowTitle(QStringLiteral("设备、相机页面或照片"));
    // A desktop without a window manager ignores maximizing; the page still needs room there.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        // Four fifths of the available area in each direction, for example 1536×864 on a 1920×1080
        // area.
        resize(screen->availableSize() * 4 / 5);
    }
    setWindowState(Qt::WindowMaximized);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
}

ShowVideoWindow::~ShowVideoWindow() = default;

void ShowVideoWindow::navigate(const QUrl& url) {
    m_browser->setUrl(url);
}

}  // namespace station::ops::ui
