#pragma once

#include <QFrame>
#include <QImage>

#include "ops/FramePlayer.h"

class QLabel;

namespace station::ops::ui {

// pnlRtsp on the network page: the player VlcPlayer1 showing the latest decoded picture, scaled
// to fit, and under it why a stream cannot be played. Owns its player. Hidden until something is
// played, so that the terminal list has the page's room.
class VideoPanel : public QFrame {
    Q_OBJECT
public:
    explicit VideoPanel(QWidget* parent = nullptr);
    ~VideoPanel() override;

    FramePlayer& player() const { return *m_player; }
    // The picture shown now; null before the first.
    QImage picture() const { return m_picture; }
    // The reason shown for the last failure; empty while all is well.
    QString info() const;

    // Plays an address; the last failure's reason goes away.
    void play(const QString& address, FramePlayer::Source source = FramePlayer::Source::Camera);
    // Stops the player and hides the panel with its picture.
    void stop();

private:
    void showFrame(const QImage& frame);

    FramePlayer* m_player;
    QWidget* m_view;
    QLabel* m_info;
    QImage m_picture;
};

}  // namespace station::ops::ui
