/*
 * Shows a FramePlayer's output. Each frameReady image is stored in the panel's m_picture, and the
 * PictureView, which holds a reference to that member, repaints it scaled. play shows the panel
 * and starts the player. stop halts it, drops the picture and hides the panel. A failure shows its
 * reason below the picture.
 */
#include "ops/ui/VideoPanel.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ops/FramePlayer.h"

namespace station::ops::ui {

namespace {

// Paints the panel's picture kept by the panel, scaled to fit and centred on black.
class PictureView final : public QWidget {
public:
    PictureView(const QImage& picture, QWidget* parent) : QWidget(parent), m_picture(picture) {
        setMinimumSize(160, 90);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_picture.isNull()) {
            return;
        }
        // The picture is scaled to fit and centred. For example, a 1920×1080 frame in a 400×300
        // view becomes 400×225, with black bands above and below.
        const QSize size = m_picture.size().scaled(this->size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), size);
        target.moveCenter(rect().center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_picture);
    }

private:
    const QImage& m_picture;
};

}  // namespace

VideoPanel::VideoPanel(QWidget* parent)
    : QFrame(parent),
      m_player(new FramePlayer(this)),
      m_view(new PictureView(m_picture, this)),
      m_info(new QLabel(this)) {
    setObjectName(QStringLiteral("pnlRtsp"));
    setFrameShape(QFrame::StyledPanel);
    m_view->setObjectName(QStringLiteral("VlcPlayer1"));
    m_info->setObjectName(QStringLiteral("lbRtspInfo"));
    m_info->setWordWrap(true);
    m_info->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_info);
    connect(m_player, &FramePlayer::frameReady, this, &VideoPanel::showFrame);
    connect(m_player, &FramePlayer::failed, this, [this](const QString& reason) {
        m_info->setText(reason);
        m_info->show();
    });
    // The panel stays hidden until the first play.
    hide();
}

VideoPanel::~VideoPanel() = default;

QString VideoPanel::info() const {
    return m_info->text();
}

void VideoPanel::play(const QString& address, FramePlayer::Source source) {
    m_info->clear();
    m_info->hide();
    show();
    m_player->play(address, source);
}

void VideoPanel::stop() {
    m_player->stop();
    // A null picture makes the view paint plain black the next time it shows.
    m_picture = QImage();
    m_info->clear();
    m_info->hide();
    hide();
}

void VideoPanel::showFrame(const QImage& frame) {
    m_picture = frame;
    m_view->update();
}

}  // namespace station::ops::ui
