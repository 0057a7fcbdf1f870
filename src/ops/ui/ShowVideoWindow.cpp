#include "ops/ui/ShowVideoWindow.h"

#include <QVBoxLayout>
#include <QWebEngineView>

namespace station::ops::ui {

ShowVideoWindow::ShowVideoWindow(QWidget* parent)
    : QDialog(parent), m_browser(new QWebEngineView(this)) {
    setObjectName(QStringLiteral("TfrmShowVideo"));
    setWindowTitle(QStringLiteral("设备、相机页面或照片"));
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
