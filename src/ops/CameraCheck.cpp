/*
 * Drives the camera check of the selected terminal. Each action builds a keyed message and sends
 * it through CommandExchange::SendToSelectedDevice, which fills in the terminal's answer in place.
 * read() and search() feed AddCamera, which adds to the camera list. set() turns the operator's
 * two slot inputs into URLs from that list or from the camera account. forwardToCamera() sends
 * shell commands that open a port on the terminal before it opens the browser. swipe() chains up
 * to three exchanges, each one depending on the last result.
 */
#include "ops/CameraCheck.h"

#include <QEventLoop>
#include <QTimer>

#include "common/TextHelpers.h"
#include "link/CommandExchange.h"
#include "link/Message.h"
#include "ops/TerminalCardRepository.h"
#include "ops/TerminalTexts.h"

namespace station::ops {

const QString CameraCheck::kNoCamera = QStringLiteral("<未配置>");
const QString CameraCheck::kTestCard = QStringLiteral("12345678");

QString CameraCheck::ReadDoneText() {
    return QStringLiteral("读取参数成功！");
}

QString CameraCheck::SearchingText() {
    return QStringLiteral("正在检测...");
}

QString CameraCheck::SetDoneText() {
    return QStringLiteral("设置参数成功！");
}

QString CameraCheck::InvalidAddressText(const QString& text) {
    return QStringLiteral("输入的IP地址不合法！") + text;
}

namespace {

const QString kSrc = QStringLiteral("Src");
const QString kCmd = QStringLiteral("CMD");
const QString kText = QStringLiteral("Text");
const QString kResult = QStringLiteral("Result");

// Every message starts with the same Src value and the command name under CMD; Exec and Sql add
// their text under Text.
link::Message Command(const QString& command) {
    link::Message message;
    message.set(kSrc, QStringLiteral("MLX"));
    message.set(kCmd, command);
    return message;
}

link::Message Exec(const QString& commandLine) {
    link::Message message = Command(QStringLiteral("EXEC"));
    message.set(kText, commandLine);
    return message;
}

link::Message Sql(const QString& statement) {
    link::Message message = Command(QStringLiteral("SQL"));
    message.set(kText, statement);
    return message;
}

// Waits while the window keeps painting; the operator's input waits too.
void PaintingWait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

int CameraCheck::rowOf(const QString& address) const {
    for (std::size_t i = 0; i < m_cameras.size(); ++i) {
        if (m_cameras[i].address == address) {
            return int(i);
        }
    }
    return -1;
}

QString CameraCheck::AddCamera(const QString& snapshotUrl, const QString& streamUrl) {
    const qsizetype at = streamUrl.indexOf(QLatin1Char('@'));
    QString host = at < 0 ? streamUrl : streamUrl.mid(at + 1);
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host.truncate(colon);
    } else {
        // With no port in the host part, a later '@' ends the address instead; otherwise the rest
        // of the string is kept.
        const qsizetype second = host.indexOf(QLatin1Char('@'));
        if (second >= 0) {
            host.truncate(second);
        }
    }
    // Duplicates are dropped by address, so the first URLs seen for an address stay in the row.
    if (rowOf(host) < 0) {
        m_cameras.push_back({host, snapshotUrl, streamUrl});
    }
    return host;
}

QString CameraCheck::SnapshotUrl(const QString& address) const {
    return QStringLiteral("http://%1:%2@%3/onvif-http/snapshot?Profile_1")
        .arg(m_s.access.cameraUser, m_s.access.cameraPassword, address);
}

QString CameraCheck::StreamUrl(const QString& address) const {
    return QStringLiteral(
               "rtsp://%1:%2@%3:554/Streaming/Channels/1?transportmode=unicast&profile=Profile_1")
        .arg(m_s.access.cameraUser, m_s.access.cameraPassword, address);
}

std::optional<CameraReading> CameraCheck::read() {
    // The empty fields name what the answer should fill in; after the exchange the same message
    // holds the terminal's values.
    link::Message message = Command(QStringLiteral("GetInfo"));
    message.set(QStringLiteral("rtsp1"), QString());
    message.set(QStringLiteral("rtsp2"), QString());
    message.set(QStringLiteral("Uri2"), QString());
    message.set(QStringLiteral("Disp1"), 0);
    message.set(QStringLiteral("Disp2"), 0);
    if (!m_s.exchange.SendToSelectedDevice(&message, kExchangeWaitMs)) {
        return std::nullopt;
    }
    const auto camera = [&](const char* stream, const char* snapshot) {
        const QString rtsp = message.text(QLatin1String(stream));
        // An empty stream URL means the slot has no camera; otherwise the camera is added to the
        // list and its address is shown.
        return rtsp.isEmpty() ? kNoCamera : AddCamera(message.text(QLatin1String(snapshot)), rtsp);
    };
    CameraReading reading;
    reading.camera1 = camera("rtsp1", "Uri1");
    reading.camera2 = camera("rtsp2", "Uri2");
    // Only the value 1 counts as disabled; a missing or other value leaves snapshots on.
    reading.snapshots1Disabled = message.integer(QStringLiteral("Disp1")) == 1;
    reading.snapshots2Disabled = message.integer(QStringLiteral("Disp2")) == 1;
    return reading;
}

QString CameraCheck::search() {
    link::Message message =
        Exec(QStringLiteral("/home/root/camcheck -nodb -nonat -nosend -print -notime "));
    if (!m_s.exchange.SendToSelectedDevice(&message, kSearchWaitMs)) {
        return QString();
    }
    const QString output = message.text(QStringLiteral("CmdMsg"));
    const QStringList lines = output.split(QLatin1Char('\n'));
    // Starts at 1 because each "rtsp:" line takes the line before it as its snapshot URL.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("rtsp:"))) {
            // A CR before the LF stays out of the URLs.
            AddCamera(QString(lines[i - 1]).remove(QLatin1Char('\r')),
                      QString(lines[i]).remove(QLatin1Char('\r')));
        }
    }
    // The output is shown with CR LF line ends, even when no camera was listed.
    return QString(output).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

std::optional<Notice> CameraCheck::slotUrls(const CameraSlotInput& slot, QString& snapshot,
                                            QString& stream) const {
    const bool address = IsDottedIPv4(slot.text);
    // Text holding '<' is the "no camera" entry such as kNoCamera; it passes without URLs.
    if (!address && !slot.text.contains(QLatin1Char('<'))) {
        return Notice{Notice::Box::Auto, InvalidAddressText(slot.text)};
    }
    // A picked row uses the URLs stored for that camera. A pick of -1 or an out-of-range row
    // leaves both URLs empty.
    if (slot.picked) {
        if (slot.pickedRow >= 0 && slot.pickedRow < int(m_cameras.size())) {
            snapshot = m_cameras[std::size_t(slot.pickedRow)].snapshotUrl;
            stream = m_cameras[std::size_t(slot.pickedRow)].streamUrl;
        }
    } else if (address) {
        snapshot = SnapshotUrl(slot.text);
        stream = StreamUrl(slot.text);
    }
    return std::nullopt;
}

std::optional<Notice> CameraCheck::set(const CameraSlotInput& slot1, const CameraSlotInput& slot2,
                                       bool* done) {
    *done = false;
    QString uri1, rtsp1, uri2, rtsp2;
    // Both slots are checked before anything is sent, so a bad second slot sends nothing for the
    // first.
    if (std::optional<Notice> refusal = slotUrls(slot1, uri1, rtsp1)) {
        return refusal;
    }
    if (std::optional<Notice> refusal = slotUrls(slot2, uri2, rtsp2)) {
        return refusal;
    }
    link::Message message = Command(QStringLiteral("SetMem"));
    message.set(QStringLiteral("rtsp1"), rtsp1);
    message.set(QStringLiteral("rtsp2"), rtsp2);
    message.set(QStringLiteral("Uri1"), uri1);
    message.set(QStringLiteral("Uri2"), uri2);
    // `done` stays false on a refusal and on a failed exchange; only the terminal's answer sets
    // it.
    if (!m_s.exchange.SendToSelectedDevice(&message, kExchangeWaitMs)) {
        return Notice{Notice::Box::Auto, QStringLiteral("设置失败！")};
    }
    *done = true;
    return std::nullopt;
}

QStringList CameraCheck::ForwardingCommands(const QString& camera, quint16 port) {
    if (!IsDottedIPv4(camera)) {
        return {};
    }
    // parts[0] to parts[2] are read only after the IsDottedIPv4 check above.
    const QStringList parts = camera.split(QLatin1Char('.'));
    const QString board = QStringLiteral("%1.%2.%3.15").arg(parts[0], parts[1], parts[2]);
    return {
        QStringLiteral("ifconfig eth0 ") + board,
        QStringLiteral("iptables -t nat -F"),
        QStringLiteral("iptables -t nat -I PREROUTING -p tcp --dport %1 -j DNAT --to-destination "
                       "%2:80")
            .arg(port)
            .arg(camera),
        QStringLiteral("iptables -t nat -I POSTROUTING -p tcp -d %1 --dport 80 -j SNAT "
                       "--to-source %2 ")
            .arg(camera, board),
        QStringLiteral("sysctl -w net.ipv4.ip_forward=1"),
    };
}

std::optional<Notice> CameraCheck::forwardToCamera(int slot, const QString& camera,
                                                   const QString& terminalIp) {
    // Only checked addresses reach the terminal's shell or the browser.
    for (const QString& address : {camera, terminalIp}) {
        if (!IsDottedIPv4(address)) {
            return Notice{Notice::Box::Auto, InvalidAddressText(address)};
        }
    }
    // Slot 2 uses port 8280; any other slot number uses 8180.
    const quint16 port = slot == 2 ? kForwardPort2 : kForwardPort1;
    for (const QString& command : ForwardingCommands(camera, port)) {
        // The trailing '&' puts each command in the background of the terminal's shell. The first
        // failed exchange stops the list, and earlier commands have already run.
        link::Message message = Exec(command + QLatin1Char('&'));
        if (!m_s.exchange.SendToSelectedDevice(&message, kExchangeWaitMs)) {
            return Notice{Notice::Box::Plain, QStringLiteral("访问相机失败！")};
        }
    }
    // The browser opens only after 2000 ms, during which the window still paints.
    PaintingWait(kBrowserDelayMs);
    m_s.openBrowser(QUrl(QStringLiteral("http://%1:%2").arg(terminalIp).arg(port)));
    return std::nullopt;
}

void CameraCheck::swipe(const std::function<void(const QString&)>& append) {
    link::Message message = Command(QStringLiteral("CD"));
    message.set(QStringLiteral("CardID"), kTestCard);
    if (!m_s.exchange.SendToSelectedDevice(&message, kSwipeWaitMs)) {
        return;
    }
    QString result = message.text(kResult);
    append(result);
    // An unauthorised answer for the test card leads to enabling it by SQL; the SQL result then
    // replaces the swipe result for the check below.
    if (result == QStringLiteral("未授权卡:") + kTestCard) {
        link::Message enable = Sql(*TerminalCardRepository::enableCard(kTestCard));
        if (!m_s.exchange.SendToSelectedDevice(&enable, kExchangeWaitMs)) {
            return;
        }
        result = enable.text(kResult);
        append(result);
    }
    // A '(' in the field FieldAt gives for index 1, split on '-', leads to the last swipe of the
    // test card being cleared.
    if (FieldAt(result, 1, QLatin1Char('-')).contains(QLatin1Char('('))) {
        link::Message clear = Sql(*TerminalCardRepository::clearLastSwipe(kTestCard));
        if (!m_s.exchange.SendToSelectedDevice(&clear, kExchangeWaitMs)) {
            return;
        }
        append(clear.text(kResult));
    }
}

}  // namespace station::ops
