/*
 * Forwards SIGINT and SIGTERM through a socket pair: the handler writes the signal number as one
 * byte to one end. A socket notifier on the other end wakes the event loop, which emits
 * terminationRequested once per byte.
 */
#include "app/UnixSignalWatcher.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>

namespace station {

namespace {
int g_signalPipe[2] = {-1, -1};

void OnSignal(int number) {
    const char byte = char(number);
    // Only async-signal-safe calls here.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}
}  // namespace

UnixSignalWatcher::UnixSignalWatcher(QObject* parent) : QObject(parent) {
    // The pair is process-wide and made once; a later watcher reuses it, and if it cannot be made
    // no handler is installed.
    if (g_signalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::onReadable);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

UnixSignalWatcher::~UnixSignalWatcher() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}

void UnixSignalWatcher::onReadable() {
    char byte = 0;
    // Non-blocking reads drain every waiting byte and stop when the socket is empty.
    while (::read(g_signalPipe[1], &byte, 1) == 1) {
        emit terminationRequested(int(byte));
    }
}

}  // namespace station
