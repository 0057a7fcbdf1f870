/*
 * Shows a photo inside a button frame. showPicture stores the path and the pixmap, and
 * scalePicture fits that stored pixmap into the label img1, inset by the frame. The scaling runs
 * again on every resize, always from the stored original.
 */
#include "reports/ui/PhotoButton.h"

#include <QLabel>

#include "common/ui/Skin.h"

namespace station::reports::ui {

namespace {
// Pixels left free on each side for the skin's frame.
constexpr int kFrame = 3;
}

PhotoButton::PhotoButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("Image1"));
    setFocusPolicy(Qt::NoFocus);
    station::ui::SetSkinElement(this, QStringLiteral("detail.image"));
    m_img1 = station::ui::AddSubItem(this, QStringLiteral("img1"));
    m_img1->setAlignment(Qt::AlignCenter);
    // Clicks pass through the label to the button.
    m_img1->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PhotoButton::showPicture(const QString& path, const QPixmap& picture) {
    m_path = path;
    m_picture = picture;
    scalePicture();
}

void PhotoButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    scalePicture();
}

void PhotoButton::scalePicture() {
    const QRect area = rect().adjusted(kFrame, kFrame, -kFrame, -kFrame);
    m_img1->setGeometry(area);
    // A null picture, or a button no more than twice kFrame wide or high (for example 6 by 6),
    // clears the label.
    if (m_picture.isNull() || area.isEmpty()) {
        m_img1->clear();
        return;
    }
    m_img1->setPixmap(m_picture.scaled(area.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace station::reports::ui
