/*
 * Linux network namespace helpers for tests, built on the ip tool and setns. NetNamespaces records
 * each namespace it adds so that Remove deletes only those. When Join moves the thread,
 * NetNamespaces also keeps a descriptor of the thread's starting namespace, and Remove restores it
 * before deleting anything. AddVethPair creates the link, then assigns both addresses, then raises
 * both ends, and reports the first step that fails. InNamespace and EtherSimulator do work inside
 * a namespace without moving the calling thread: the first uses a short-lived thread, the second
 * uses ip netns exec.
 */
#include "support/NetNamespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

namespace station::test {

namespace {

const QString kSimulator = QStringLiteral(STATION_SOURCE_DIR "/tools/terminal-sim/terminal-sim");

// Namespaces made by ip netns add are mounted as files under this directory, so opening one gives
// a descriptor that setns accepts.
int OpenNamespace(const QString& name) {
    return ::open((QStringLiteral("/var/run/netns/") + name).toLocal8Bit().constData(),
                  O_RDONLY | O_CLOEXEC);
}

bool EnterNamespace(const QString& name) {
    const int fd = OpenNamespace(name);
    if (fd < 0)
        return false;
    // The descriptor is closed whether or not setns succeeded; the joined namespace does not
    // depend on it staying open.
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool Ip(const QStringList& args, QString* err) {
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    // A timeout, a crash and a non-zero exit code all count as failure.
    const bool ok =
        p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && err)
        *err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return ok;
}

void InNamespace(const QString& name, const std::function<void()>& fn) {
    // The lambda captures name and fn by reference; join below keeps both alive for the whole time
    // the thread runs.
    std::thread t([&] {
        if (EnterNamespace(name))
            fn();
    });
    t.join();
}

NetNamespaces::~NetNamespaces() {
    Remove();
}

QString NetNamespaces::Make(const QStringList& names, const QString& notRoot) {
    // Adding namespaces needs root. Without it, nothing is made and the caller's skip text comes
    // back unchanged.
    if (::geteuid() != 0)
        return notRoot;
    for (const QString& name : names) {
        QString err;
        if (!Ip({QStringLiteral("netns"), QStringLiteral("add"), name}, &err))
            return QStringLiteral("cannot make a network namespace: ") + err;
        // A name is recorded only after ip succeeded. If a later name fails, the ones already made
        // stay recorded and are still deleted by Remove.
        made_ << name;
    }
    return {};
}

QString NetNamespaces::AddVethPair(const VethEnd& a, const VethEnd& b) {
    const QString n = QStringLiteral("-n");
    QStringList add{n,
                    a.ns,
                    QStringLiteral("link"),
                    QStringLiteral("add"),
                    a.name,
                    QStringLiteral("type"),
                    QStringLiteral("veth"),
                    QStringLiteral("peer"),
                    QStringLiteral("name"),
                    b.name};
    // When both ends share a namespace, no netns clause is added; otherwise ip creates b directly
    // in b's namespace.
    if (b.ns != a.ns)
        add << QStringLiteral("netns") << b.ns;
    QString err;
    if (!Ip(add, &err))
        return err;
    for (const VethEnd* end : {&a, &b}) {
        QStringList address{n, end->ns, QStringLiteral("addr"), QStringLiteral("add"),
                            end->address};
        if (end->broadcast)
            address << QStringLiteral("brd") << QStringLiteral("+");
        address << QStringLiteral("dev") << end->name;
        if (!Ip(address, &err))
            return end->name + QStringLiteral(" address: ") + err;
    }
    // The ends are raised only after both addresses have been set; a failure names the end that
    // could not come up.
    for (const VethEnd* end : {&a, &b})
        if (!Ip({n, end->ns, QStringLiteral("link"), QStringLiteral("set"), end->name,
                 QStringLiteral("up")},
                &err))
            return end->name + QStringLiteral(" up: ") + err;
    return {};
}

QString NetNamespaces::AddSubnet(const QString& stationNs, const QString& station,
                                 const QString& peerNs, const QString& peer, const QString& net) {
    return AddVethPair({stationNs, station, net + QStringLiteral("1/24")},
                       {peerNs, peer, net + QStringLiteral("2/24")});
}

bool NetNamespaces::Join(const QString& name) {
    // The starting namespace is captured only on the first Join, so joining twice still returns
    // the thread to where it began.
    if (originalNs_ < 0)
        originalNs_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    return originalNs_ >= 0 && EnterNamespace(name);
}

void NetNamespaces::Remove() {
    // The thread goes back to its starting namespace before any namespace is deleted. originalNs_
    // is reset, so a second Remove skips this step.
    if (originalNs_ >= 0) {
        ::setns(originalNs_, CLONE_NEWNET);
        ::close(originalNs_);
        originalNs_ = -1;
    }
    // Delete failures are ignored, so one failed delete does not keep the others alive; the list
    // is cleared either way.
    for (const QString& name : made_)
        Ip({QStringLiteral("netns"), QStringLiteral("del"), name});
    made_.clear();
}

EtherSimulator::~EtherSimulator() {
    Stop();
}

QString EtherSimulator::Start(const QString& ns, const QString& interface, const QString& machine,
                              const QString& ip, const QString& logPath, const QStringList& extra) {
    // Any simulator still running is stopped first, so each object drives at most one process.
    Stop();
    process_ = std::make_unique<QProcess>();
    process_->start(QStringLiteral("ip"),
                    QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                QStringLiteral("/usr/bin/python3"), kSimulator,
                                QStringLiteral("ether"), QStringLiteral("--interface"), interface,
                                QStringLiteral("--machine"), machine, QStringLiteral("--ip"), ip,
                                QStringLiteral("--quiet"), QStringLiteral("--log"), logPath} +
                        extra);
    QByteArray out;
    // Reads standard output for up to about ten seconds (100 waits of 100 ms) until the ready line
    // appears, and stops early if the process has already exited.
    for (int i = 0; i < 100 && !out.contains("READY ether"); ++i) {
        process_->waitForReadyRead(100);
        out += process_->readAllStandardOutput();
        if (process_->state() == QProcess::NotRunning)
            break;
    }
    if (!out.contains("READY ether"))
        return QStringLiteral("simulator not ready: ") +
               QString::fromLocal8Bit(process_->readAllStandardError());
    return {};
}

void EtherSimulator::Stop() {
    if (!process_)
        return;
    process_->terminate();
    // terminate asks the process to end; after five seconds it is killed, and the following wait
    // reaps it in both cases before the QProcess is destroyed.
    if (!process_->waitForFinished(5000))
        process_->kill();
    process_->waitForFinished(5000);
    process_.reset();
}

}  // namespace station::test
