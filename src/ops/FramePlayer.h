#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QThread;

namespace station::ops {

// Plays a camera stream (an RTSP address) or opens a picture file with FFmpeg on a decoding
// thread of its own, handing each decoded picture to the main thread as a QImage. One address
// at a time. The object lives on the main thread; its signals arrive there queued. Addresses
// may carry a camera password: they are never logged or put into a reason text.
class FramePlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartWaitMs = 1000;
    static constexpr int kStopWaitMs = 1000;
    // A stream that neither connects nor sends within this time fails.
    static constexpr int kNetworkTimeoutMs = 5000;

    // What an address may lead to. A camera's address comes from a terminal and reaches only
    // the network; a photo is a file of the station's own photo store.
    enum class Source { Camera, PhotoFile };

    explicit FramePlayer(QObject* parent = nullptr);
    ~FramePlayer() override;

    // Stops what plays, then starts on `address`. Waits up to `startWaitMs` for the address to
    // be opened (or to fail), so that a caller asking isPlaying() right after sees the outcome
    // of a quick failure.
    void play(const QString& address, Source source = Source::Camera,
              int startWaitMs = kStartWaitMs);
    // Asks the decoding thread to end and waits for it up to `waitMs`.
    void stop(int waitMs = kStopWaitMs);
    // From play() until the stream ends, fails or is stopped.
    bool isPlaying() const { return m_playing->load(); }

signals:
    void frameReady(const QImage& frame);
    // Why the address cannot be played, in the operator's words.
    void failed(const QString& reason);
    // The decoding thread ended (after the last frame, a failure or a stop).
    void finished();

private:
    struct Run;
    void decode(const std::shared_ptr<Run>& run);

    std::shared_ptr<std::atomic<bool>> m_playing;
    std::shared_ptr<Run> m_run;
    QThread* m_thread = nullptr;
};

}  // namespace station::ops
