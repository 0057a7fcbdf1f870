#pragma once

#include <QPixmap>
#include <QPushButton>

class QLabel;

namespace station::reports::ui {

// Image1: a button drawn as a picture frame (skin "detail.image") whose sub-item "img1" shows
// a picture scaled to fit, keeping its proportions. Remembers the file it shows.
class PhotoButton : public QPushButton {
    Q_OBJECT
public:
    explicit PhotoButton(QWidget* parent = nullptr);

    // Shows the picture; `path` is remembered even when another picture stands in for it.
    void showPicture(const QString& path, const QPixmap& picture);
    QString picturePath() const { return m_path; }
    const QPixmap& picture() const { return m_picture; }
    QLabel* pictureItem() const { return m_img1; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scalePicture();

    QLabel* m_img1 = nullptr;
    QPixmap m_picture;
    QString m_path;
};

}  // namespace station::reports::ui
