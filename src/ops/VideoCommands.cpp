/*
 * Reads a camera URL from the selected terminal through the command exchange and decides which
 * stream to play or which web page to open, and where. The free helpers take the host out of a
 * camera URL and compare its first three dotted fields with the terminal's address. A camera on
 * the terminal's segment is reached at its own address; otherwise the terminal's address with a
 * forwarded port is used. Each command sends at most one request, and an empty result or a Nothing
 * target means it failed.
 */
#include "ops/VideoCommands.h"

#include <QRegularExpression>

#include "common/Prompter.h"
#include "common/TextHelpers.h"
#include "devices/THDInfo.h"
#include "link/CommandExchange.h"
#include "link/Message.h"

namespace station::ops {

namespace {

// A camera's host as its web address may name it: a dotted IPv4 address, with a port or
// without. Anything else in a terminal's answer ("1.2.3.4:1@elsewhere") could send the
// operator's browser to another host.
bool IsCameraAddress(const QString& host) {
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        return IsDottedIPv4(host);
    }
    static const QRegularExpression port(QStringLiteral("\\A[1-9][0-9]{0,4}\\z"));
    const QString portText = host.mid(colon + 1);
    return IsDottedIPv4(host.left(colon)) && port.match(portText).hasMatch() &&
           portText.toInt() <= 65535;
}

QUrl HttpUrl(const QString& host, int port = 0) {
    return QUrl(port > 0 ? QStringLiteral("http://%1:%2").arg(host).arg(port)
                         : QStringLiteral("http://%1").arg(host));
}

}  // namespace

QString CameraHost(const QString& url) {
    const qsizetype at = url.indexOf(QLatin1Char('@'));
    if (at < 0) {
        return {};
    }
    const qsizetype slash = url.indexOf(QLatin1Char('/'), at + 1);
    return url.mid(at + 1, slash < 0 ? -1 : slash - at - 1);
}

bool SameSubnet(const QString& a, const QString& b) {
    for (int n = 0; n < 3; ++n) {
        if (FieldAt(a, n, QLatin1Char('.')) != FieldAt(b, n, QLatin1Char('.'))) {
            return false;
        }
    }
    return true;
}

QString StreamAddress(const QString& rtspUrl, const QString& terminalAddress) {
    const QString host = CameraHost(rtspUrl);
    // Replacing an empty host would put the address between every character.
    if (host.isEmpty() || SameSubnet(host, terminalAddress)) {
        return rtspUrl;
    }
    QString forwarded = rtspUrl;
    return forwarded.replace(
        host, terminalAddress + QLatin1Char(':') + QString::number(kCameraStreamPort));
}

QString VideoCommands::GetCameraUrl(const QString& key, QString* terminalAddress) {
    link::Message message;
    message.set(QStringLiteral("Src"), QStringLiteral("MLX"));
    message.set(QStringLiteral("CMD"), QStringLiteral("GetInfo"));
    // The key is sent with an empty value to ask for it; after the exchange, the answer is read
    // from this same message under the key.
    message.set(key, QString());
    const devices::THDInfo* entry = m_exchange.SendToSelectedDevice(&message, kValueWaitMs);
    if (!entry) {
        return {};
    }
    if (terminalAddress) {
        *terminalAddress = entry->ipAddr;
    }
    const QString url = message.text(key);
    // The warning does not stop the URL from being returned; StreamAddress then plays a URL
    // without a host as it is.
    if (FieldAt(url, 1, QLatin1Char('@')).isEmpty()) {
        MessageBoxAuto(m_prompter, QStringLiteral("不能获取相机IP地址!"));
    }
    return url;
}

QString VideoCommands::streamToPlay() {
    QString terminal;
    const QString url = GetCameraUrl(QStringLiteral("rtsp1"), &terminal);
    if (url.isEmpty()) {
        return {};
    }
    return StreamAddress(url, terminal);
}

PageTarget VideoCommands::terminalPage() {
    // No message is sent; the call only supplies the selected terminal's entry and its address.
    const devices::THDInfo* entry = m_exchange.SendToSelectedDevice(nullptr);
    if (!entry) {
        return {};
    }
    return {PageTarget::Where::PageWindow, HttpUrl(entry->ipAddr, kTerminalPagePort)};
}

PageTarget VideoCommands::cameraPage() {
    QString terminal;
    const QString url = GetCameraUrl(QStringLiteral("Uri1"), &terminal);
    if (url.isEmpty()) {
        return {};
    }
    const QString camera = CameraHost(url);
    // The browser is used only for a strict dotted IPv4 host, with or without a port, on the
    // terminal's segment; any other host opens the forwarded page in the page window instead.
    if (IsCameraAddress(camera) && SameSubnet(camera, terminal)) {
        return {PageTarget::Where::Browser, HttpUrl(camera)};
    }
    return {PageTarget::Where::PageWindow, HttpUrl(terminal, kCameraPagePort)};
}

PageTarget VideoCommands::terminalPageInBrowser() {
    QString terminal;
    // The Uri1 value only proves that the terminal answered; the page is built from the terminal's
    // address alone.
    if (GetCameraUrl(QStringLiteral("Uri1"), &terminal).isEmpty()) {
        return {};
    }
    return {PageTarget::Where::Browser, HttpUrl(terminal)};
}

PageTarget VideoCommands::cameraPageInBrowser() {
    QString terminal;
    if (GetCameraUrl(QStringLiteral("Uri1"), &terminal).isEmpty()) {
        return {};
    }
    return {PageTarget::Where::Browser, HttpUrl(terminal, kCameraPagePort)};
}

}  // namespace station::ops
