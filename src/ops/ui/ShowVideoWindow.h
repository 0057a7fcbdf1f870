#pragma once

#include <QDialog>
#include <QUrl>

class QWebEngineView;

namespace station::ops::ui {

// TfrmShowVideo "设备、相机页面或照片": one embedded web browser filling the window. Created once
// and shown modally, maximized; it keeps its last page between showings.
class ShowVideoWindow : public QDialog {
    Q_OBJECT
public:
    explicit ShowVideoWindow(QWidget* parent = nullptr);
    ~ShowVideoWindow() override;

    QWebEngineView* browser() const { return m_browser; }
    void navigate(const QUrl& url);

private:
    QWebEngineView* m_browser;
};

}  // namespace station::ops::ui
