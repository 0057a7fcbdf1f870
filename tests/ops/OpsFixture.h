// A station's device operations over a fresh database, with the terminal simulator or a
// scripted UDP peer as the terminal, for the tests of this folder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cards/CardRepository.h"
#include "common/KeyState.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"
#include "link/CommandExchange.h"
#include "link/Message.h"
#include "ops/CardTransfer.h"
#include "ops/TerminalCommands.h"
#include "support/LoopbackUdp.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"

namespace station::test {

inline const QString kTerminal = QStringLiteral("SIMTERM00001");

class OpsKeys final : public KeyState {
public:
    bool ctrlHeld() const override { return false; }
};

// tools/terminal-sim as the terminal on a free loopback port, its log read back as JSON.
class TerminalSim {
public:
    ~TerminalSim() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
    // Its log goes to a folder of its own.
    bool start(const QStringList& options = {}) {
        if (!m_folder.isValid()) {
            return false;
        }
        m_log = m_folder.filePath(QStringLiteral("terminal.log"));
        m_process.start(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(STATION_SOURCE_DIR "/tools/terminal-sim/terminal-sim"),
                        QStringLiteral("terminal"), QStringLiteral("--port"), QStringLiteral("0"),
                        QStringLiteral("--machine"), kTerminal, QStringLiteral("--quiet"),
                        QStringLiteral("--log"), m_log} +
                options);
        if (!m_process.waitForStarted(5000)) {
            return false;
        }
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000)) {
                return false;
            }
        }
        // "READY terminal udp 127.0.0.1:PORT"
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("READY terminal udp "))) {
            return false;
        }
        port = quint16(line.section(QLatin1Char(':'), -1).toUInt());
        return port != 0;
    }
    // The port of a further service the simulator announced after its first line: the next
    // line must read "READY <what> 127.0.0.1:PORT". 0 when it does not.
    quint16 readyPort(const QString& what) {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000)) {
                return 0;
            }
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!line.startsWith(QStringLiteral("READY ") + what + QLatin1Char(' '))) {
            return 0;
        }
        return quint16(line.section(QLatin1Char(':'), -1).toUInt());
    }
    // The log lines the simulator wrote with "dir" `direction`, in order.
    QList<QJsonObject> events(const QString& direction) const {
        QList<QJsonObject> result;
        QFile file(m_log);
        if (file.open(QIODevice::ReadOnly)) {
            while (!file.atEnd()) {
                const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
                if (line.value(QStringLiteral("dir")).toString() == direction) {
                    result << line;
                }
            }
        }
        return result;
    }
    // The messages the terminal received with this command, in order.
    QList<QJsonObject> received(const QString& command) const { return logged("in", command); }
    // The answers it sent to this command, in order.
    QList<QJsonObject> answered(const QString& command) const { return logged("out", command); }

    quint16 port = 0;

private:
    QList<QJsonObject> logged(const char* direction, const QString& command) const {
        QList<QJsonObject> result;
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        while (!file.atEnd()) {
            const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
            const QJsonObject message = line.value(QStringLiteral("msg")).toObject();
            if (line.value(QStringLiteral("dir")).toString() == QLatin1String(direction) &&
                message.value(QStringLiteral("CMD")).toString() == command) {
                result << message;
            }
        }
        return result;
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_log;
};

// A terminal played by the test on a loopback port in a thread of its own: every datagram is
// kept, and answered with what the script gives for it (nothing: silence).
class ScriptedPeer {
public:
    using Script = std::function<std::optional<QByteArray>(int index, const QByteArray& got)>;

    explicit ScriptedPeer(Script script) : m_script(std::move(script)) {
        m_fd = BindLoopbackUdp(port);
        timeval timeout{0, 100000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    QList<QByteArray> received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    quint16 port = 0;

private:
    void serve() {
        char buffer[9000];
        while (!m_stop) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) {
                continue;
            }
            const QByteArray got(buffer, int(n));
            int index = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                index = int(m_received.size());
                m_received << got;
            }
            if (const std::optional<QByteArray> answer = m_script(index, got)) {
                ::sendto(m_fd, answer->constData(), size_t(answer->size()), 0,
                         reinterpret_cast<sockaddr*>(&from), length);
            }
        }
    }

    Script m_script;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_received;
    std::thread m_thread;
};

// The core of the device operations as the composition root builds it, over a fresh station.
struct OpsStation {
    OpsStation() {
        database = OpenFreshStation(dir.databasePath());
        configs = std::make_unique<devices::ConfigRepository>(*database);
        cards = std::make_unique<cards::CardRepository>(*database);
        net = std::make_unique<devices::NetDeviceList>(clock);
        exchange = std::make_unique<link::CommandExchange>(
            *net, [this] { return selection ? selection() : selectedRow; }, keys, prompter,
            CloudServer{});
    }

    // The terminal kTerminal registered at 127.0.0.1:`port`, listed and selected; the direct
    // commands go to `port` as well.
    devices::DeviceRecord& registerTerminal(quint16 port) {
        device.machine = kTerminal;
        device.name = QStringLiteral("一号门");
        device.addr = 3;
        device.brushBetween = 45;
        device.morningStart = QStringLiteral("06:30");
        device.eveningStart = QStringLiteral("18:00");
        device.nightStart = QStringLiteral("02:00");
        device.ipAddr = QStringLiteral("127.0.0.1");
        device.port = port;
        device.id = configs->insert(device);
        net->refresh(*configs);
        selectedRow = 1;
        makeCommands(port);
        return device;
    }
    void makeCommands(quint16 commandPort, ops::AddressChangeSender* sender = nullptr) {
        commands = std::make_unique<ops::TerminalCommands>(
            ops::TerminalCommands::Services{*exchange, *net, *configs, clock, commandPort, sender});
        transfer = std::make_unique<ops::CardTransfer>(*exchange, *cards);
    }
    void addCard(const QString& id, const QString& plate, bool used, const QString& group) {
        cards::CardRecord card;
        card.cardId = id;
        card.plateNo = plate;
        card.used = used;
        card.groupName = group;
        cards->insert(card);
    }

    TempDataDir dir;
    FakeClock clock;
    OpsKeys keys;
    ScriptedPrompter prompter;
    int selectedRow = -1;
    std::function<int()> selection;  // the selected row when set (a page's list), else selectedRow
    std::unique_ptr<db::Database> database;
    std::unique_ptr<devices::ConfigRepository> configs;
    std::unique_ptr<cards::CardRepository> cards;
    std::unique_ptr<devices::NetDeviceList> net;
    std::unique_ptr<link::CommandExchange> exchange;
    std::unique_ptr<ops::TerminalCommands> commands;
    std::unique_ptr<ops::CardTransfer> transfer;
    devices::DeviceRecord device;
};

}  // namespace station::test
