#include "ops/FramePlayer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace station::ops {

namespace {

QString AvText(int code, bool timedOut = false) {
    if (timedOut) {
        return QStringLiteral("超时");
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

}  // namespace

// What one decoding thread shares with the player: the stop request, the time of its last
// network progress (for the stall timeout) and the start handshake.
struct FramePlayer::Run {
    QString address;
    Source source = Source::Camera;
    std::atomic<bool> stop{false};
    QElapsedTimer sinceProgress;
    std::atomic<qint64> progressAt{0};
    std::atomic<bool> timedOut{false};
    QSemaphore opened;
};

FramePlayer::FramePlayer(QObject* parent)
    : QObject(parent), m_playing(std::make_shared<std::atomic<bool>>(false)) {
    // FFmpeg's own log may name an address with its camera password; the reasons that matter
    // reach the operator through failed().
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

FramePlayer::~FramePlayer() {
    if (m_thread) {
        m_run->stop = true;
        m_thread->wait();
        delete m_thread;
    }
}

void FramePlayer::play(const QString& address, Source source, int startWaitMs) {
    if (m_thread) {
        m_run->stop = true;
        // The interrupt callback ends any blocking call at once.
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    auto run = std::make_shared<Run>();
    run->address = address;
    run->source = source;
    run->sinceProgress.start();
    m_run = run;
    m_playing->store(true);
    m_thread = QThread::create([this, run] { decode(run); });
    m_thread->start();
    run->opened.tryAcquire(1, startWaitMs);
}

void FramePlayer::stop(int waitMs) {
    if (!m_thread) {
        return;
    }
    m_run->stop = true;
    m_thread->wait(QDeadlineTimer(waitMs));
}

// Runs on the decoding thread; touches the player only through its thread-safe signals and the
// shared run state.
void FramePlayer::decode(const std::shared_ptr<Run>& run) {
    auto playing = m_playing;
    AVFormatContext* format = avformat_alloc_context();
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* rgb = av_frame_alloc();
    QString reason;

    const auto finish = [&] {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_frame_free(&rgb);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (!reason.isEmpty() && !run->stop) {
            emit failed(reason);
        }
        playing->store(false);
        run->opened.release();
        emit finished();
    };

    format->interrupt_callback.callback = [](void* opaque) -> int {
        auto* r = static_cast<Run*>(opaque);
        if (r->sinceProgress.elapsed() - r->progressAt > kNetworkTimeoutMs) {
            r->timedOut = true;
        }
        return r->stop || r->timedOut ? 1 : 0;
    };
    format->interrupt_callback.opaque = run.get();

    AVDictionary* options = nullptr;
    // FFmpeg opens whatever an address names (files, pipes, nested lists of addresses); a
    // terminal's camera address may only reach the network.
    av_dict_set(&options, "protocol_whitelist",
                run->source == Source::PhotoFile ? "file" : "rtsp,rtp,srtp,tcp,udp,tls", 0);
    if (run->address.startsWith(QLatin1String("rtsp:"), Qt::CaseInsensitive)) {
        // Over TCP: a stream reached through the terminal's forwarded port has no path for
        // RTP over UDP.
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
    }
    int rc = avformat_open_input(&format, run->address.toUtf8().constData(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        format = nullptr;  // freed by the failed open
        reason = QStringLiteral("无法打开视频（%1）").arg(AvText(rc, run->timedOut));
        finish();
        return;
    }
    run->progressAt = run->sinceProgress.elapsed();
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0) {
        reason = QStringLiteral("无法读取视频格式（%1）").arg(AvText(rc, run->timedOut));
        finish();
        return;
    }
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND) {
        reason = QStringLiteral("视频中没有画面");
        finish();
        return;
    }
    if (stream < 0 || !decoder) {
        reason = QStringLiteral("没有可用的视频解码器");
        finish();
        return;
    }
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    rc = avcodec_open2(codec, decoder, nullptr);
    if (rc < 0) {
        reason = QStringLiteral("无法打开视频解码器 %1（%2）")
                     .arg(QString::fromLatin1(decoder->name), AvText(rc));
        finish();
        return;
    }
    run->opened.release();

    const auto deliver = [&]() -> bool {
        while (true) {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return true;
            }
            if (got < 0) {
                reason = QStringLiteral("视频解码失败（%1）").arg(AvText(got));
                return false;
            }
            scaler = sws_getCachedContext(
                scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!scaler) {
                reason = QStringLiteral("无法转换视频画面");
                return false;
            }
            // The scaler writes past the end of rows that are not padded its way: it gets a
            // buffer of FFmpeg's own, and the picture is copied out of it.
            av_frame_unref(rgb);
            rgb->format = AV_PIX_FMT_RGB32;
            rgb->width = frame->width;
            rgb->height = frame->height;
            if (av_frame_get_buffer(rgb, 0) < 0) {
                reason = QStringLiteral("无法转换视频画面");
                return false;
            }
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, rgb->data,
                      rgb->linesize);
            const QImage image = QImage(rgb->data[0], rgb->width, rgb->height, rgb->linesize[0],
                                        QImage::Format_RGB32)
                                     .copy();
            av_frame_unref(frame);
            emit frameReady(image);
        }
    };

    while (!run->stop) {
        rc = av_read_frame(format, packet);
        if (rc < 0) {
            if (rc != AVERROR_EOF && !run->stop) {
                reason = QStringLiteral("视频中断（%1）").arg(AvText(rc, run->timedOut));
            }
            break;
        }
        run->progressAt = run->sinceProgress.elapsed();
        if (packet->stream_index == stream) {
            rc = avcodec_send_packet(codec, packet);
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                reason = QStringLiteral("视频解码失败（%1）").arg(AvText(rc));
                av_packet_unref(packet);
                break;
            }
            if (!deliver()) {
                av_packet_unref(packet);
                break;
            }
        }
        av_packet_unref(packet);
    }
    if (reason.isEmpty() && !run->stop) {
        // The pictures the decoder still holds, as a single photo's.
        avcodec_send_packet(codec, nullptr);
        deliver();
    }
    finish();
}

}  // namespace station::ops
