/*
 * Carries out the operator's terminal commands against the selected network-list entry and turns
 * each outcome into a Notice or none. Settings and state go through the exchange's selected-device
 * send, which writes the answer back into the message it was given; the clock and re-read commands
 * go straight to the entry's address on commandPort; an address change updates the entry, its
 * Config rows and its drawn row.
 */
#include "ops/TerminalCommands.h"

#include "common/Clock.h"
#include "common/Gbk.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"
#include "link/CommandExchange.h"
#include "link/Message.h"
#include "ops/AddressChangeSender.h"
#include "ops/TerminalTexts.h"

namespace station::ops {

namespace {

Notice Auto(const QString& text) {
    return {Notice::Box::Auto, text};
}

}  // namespace

std::optional<Notice> TerminalCommands::sendConfig() {
    // The entry comes from a send with no message; a null one ends the command with no notice.
    devices::THDInfo* entry = m_s.exchange.SendToSelectedDevice(nullptr);
    if (!entry) {
        return std::nullopt;
    }
    // Settings come from the terminal's Config row looked up by machine; without one the operator
    // gets a plain box.
    const std::optional<devices::DeviceRecord> row = m_s.configs.byMachine(entry->machine);
    if (!row) {
        return Notice{Notice::Box::Plain, QStringLiteral("参数资料未找到！")};
    }
    link::Message message =
        SettingsMessage(entry->machine, row->addr, row->brushBetween, row->morningStart,
                        row->eveningStart, row->nightStart, row->showC3);
    // The same message object carries the answer afterwards, which Result and the report are read
    // from.
    if (!m_s.exchange.SendToSelectedDevice(&message, kExchangeWaitMs)) {
        return std::nullopt;
    }
    // An answer other than OK gives no notice at all.
    if (message.text(QStringLiteral("Result")) != QLatin1String("OK")) {
        return std::nullopt;
    }
    return Auto(SentSettingsReport(message, row->showC3));
}

std::optional<Notice> TerminalCommands::readSettings() {
    link::Message message = SettingsRequest();
    if (!m_s.exchange.SendToSelectedDevice(&message, kExchangeWaitMs)) {
        return std::nullopt;
    }
    return Auto(SettingsReport(message));
}

std::optional<Notice> TerminalCommands::readState() {
    link::Message message = StateRequest();
    if (!m_s.exchange.SendToSelectedDevice(&message, kExchangeWaitMs)) {
        return std::nullopt;
    }
    return Auto(StateReport(message));
}

std::optional<Notice> TerminalCommands::checkSelection() const {
    if (!m_s.exchange.selectedEntry()) {
        return Auto(QStringLiteral("请先选择设备!"));
    }
    return std::nullopt;
}

std::optional<Notice> TerminalCommands::checkDirectTarget() const {
    const devices::THDInfo* entry = m_s.exchange.selectedEntry();
    if (!entry) {
        return Auto(QStringLiteral("请先选择设备!"));
    }
    if (entry->ipAddr.isEmpty()) {
        return Auto(QStringLiteral("设备未连接!"));
    }
    return std::nullopt;
}

std::optional<Notice> TerminalCommands::syncTime() {
    if (std::optional<Notice> refusal = checkDirectTarget()) {
        return refusal;
    }
    // The selected entry's address and the clock's current time make the message, sent as GBK
    // bytes.
    const QString address = m_s.exchange.selectedEntry()->ipAddr;
    const link::DirectReply reply = m_s.exchange.exchangeDirect(
        address, m_s.commandPort, ClockMessage(m_s.clock.now()).toGbk(), kClockWaitMs);
    // Ended and Silent both stop here; only Answered reaches the success text with the terminal's
    // datetime.
    switch (reply.outcome) {
        case link::DirectReply::Outcome::Ended:
            return std::nullopt;
        case link::DirectReply::Outcome::Silent:
            return Auto(QStringLiteral("设置设备时间失败！"));
        case link::DirectReply::Outcome::Answered:
            break;
    }
    return Auto(QStringLiteral("设置设备时间成功：") +
                reply.answer.text(QStringLiteral("datetime")));
}

std::optional<Notice> TerminalCommands::reread(const QDateTime& start, const QDateTime& end) {
    if (std::optional<Notice> refusal = checkDirectTarget()) {
        return refusal;
    }
    const devices::THDInfo* entry = m_s.exchange.selectedEntry();
    const link::DirectReply reply =
        m_s.exchange.exchangeDirect(entry->ipAddr, m_s.commandPort,
                                    ToGbk(RereadText(entry->machine, start, end)), kRereadWaitMs);
    switch (reply.outcome) {
        case link::DirectReply::Outcome::Ended:
            return std::nullopt;
        case link::DirectReply::Outcome::Silent:
            return Notice{Notice::Box::Error, QStringLiteral("设置读取记录时间范围失败！")};
        case link::DirectReply::Outcome::Answered:
            break;
    }
    // An answer whose Result is not OK is a refusal; OK reports the Effected count of records.
    if (reply.answer.text(QStringLiteral("Result")) != QLatin1String("OK")) {
        return Auto(QStringLiteral("设置失败！"));
    }
    return Auto(QStringLiteral("设置读取时间成功！更新了%1条。")
                    .arg(reply.answer.integer(QStringLiteral("Effected"))));
}

std::optional<Notice> TerminalCommands::changeAddress(const QString& input) {
    devices::THDInfo* entry = m_s.exchange.selectedEntry();
    if (!entry) {
        return Auto(QStringLiteral("请先选择设备!"));
    }
    const AddressInput parsed = ParseAddressInput(input);
    if (!parsed.valid) {
        // The refusal shows the address part as parsed, not the whole input.
        return Auto(QStringLiteral("输入的IP地址不合法！") + parsed.address);
    }
    // The entry takes the new address and port before anything is sent or stored, so the terminal,
    // the Config rows and the row all see the same values.
    entry->ipAddr = parsed.address;
    entry->port = parsed.port;
    // A terminal that is neither online nor found, or a station without a sender, is not told; its
    // records still change.
    if ((entry->online || entry->found) && m_s.addressSender) {
        m_s.addressSender->send(entry->adapterName, parsed.address, entry->machine);
    }
    m_s.configs.updateAddress(entry->machine, parsed.address, parsed.port);
    m_s.list.DrawNetRow(*entry);
    return std::nullopt;
}

}  // namespace station::ops
