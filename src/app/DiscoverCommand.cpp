#include "app/DiscoverCommand.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "app/UnixSignalWatcher.h"
#include "common/Clock.h"
#include "link/DiscoveryService.h"

namespace station {

namespace {

// False when the line could not be written.
bool PrintLine(FILE* stream, const QString& text) {
    const bool written =
        std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream) >= 0;
    return std::fflush(stream) == 0 && written;
}

}  // namespace

int RunDiscover(int timeoutMs) {
    UnixSignalWatcher signalWatcher;  // an early stop still prints what was found
    bool interrupted = false;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, [&interrupted] {
        interrupted = true;
        QCoreApplication::quit();
    });
    SystemClock clock;
    link::DiscoveryService service;
    QObject::connect(&service, &link::DiscoveryService::status, [&clock](const QString& text) {
        PrintLine(stderr, clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text);
    });
    // One entry per terminal and adapter; a later reply through the same adapter wins.
    std::map<std::pair<QString, QString>, QString> found;
    QObject::connect(
        &service, &link::DiscoveryService::deviceFound,
        [&found](const QString& machine, const QString& ip, const QString& adapterName) {
            found[{machine, adapterName}] = ip;
        });

    const QStringList log = service.StartDiscovery(timeoutMs);
    if (service.workerCount() == 0) {
        PrintLine(stderr, QStringLiteral("tripstation discover: 系统中没有发现网口！"));
        for (const QString& line : log) {
            PrintLine(stderr, QStringLiteral("  ") + line);
        }
        return 1;
    }
    // The workers end once the time has passed since their request.
    QObject::connect(&service, &link::DiscoveryService::workersFinished,
                     [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    service.StopDiscoveryThreads();
    // Replies the workers queued before they ended.
    QCoreApplication::sendPostedEvents();

    for (const auto& [key, ip] : found) {
        if (!PrintLine(stdout,
                       key.first + QLatin1Char('\t') + ip + QLatin1Char('\t') + key.second)) {
            PrintLine(stderr, QStringLiteral("tripstation discover: cannot write to standard "
                                             "output: ") +
                                  QString::fromLocal8Bit(std::strerror(errno)));
            return 1;
        }
    }
    if (interrupted) {
        PrintLine(stderr, QStringLiteral("tripstation discover: stopped by a signal before the "
                                         "time was up"));
        return 1;
    }
    return 0;
}

}  // namespace station
