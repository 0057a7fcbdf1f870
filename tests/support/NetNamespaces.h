#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace station::test {

// Runs the `ip` tool; when it fails, what it said on standard error goes to `err`.
bool Ip(const QStringList& args, QString* err = nullptr);

// Runs fn on a thread that has joined the named namespace (setns changes only the calling
// thread); fn does not run when the namespace cannot be joined.
void InNamespace(const QString& name, const std::function<void()>& fn);

// One end of a veth pair.
struct VethEnd {
    QString ns;              // the namespace it lives in
    QString name;            // the interface
    QString address;         // with its prefix length, e.g. 169.254.81.1/24
    bool broadcast = false;  // sets the broadcast address from the prefix
};

// Network namespaces made for a test, with the veth pairs between them; all removed again by
// Remove or the destructor. Only the namespaces it made are removed.
class NetNamespaces {
public:
    NetNamespaces() = default;
    NetNamespaces(const NetNamespaces&) = delete;
    NetNamespaces& operator=(const NetNamespaces&) = delete;
    ~NetNamespaces();

    // Makes the namespaces. Empty text when they are made; otherwise why not, to skip with:
    // `notRoot` without root, or what `ip netns add` said.
    QString Make(const QStringList& names, const QString& notRoot);

    // A veth pair from `a` to `b` with their addresses, both up. Empty text when done, else what
    // failed.
    QString AddVethPair(const VethEnd& a, const VethEnd& b);

    // A veth pair on the /24 network `net` (e.g. "169.254.81."): `station` in `stationNs` as .1,
    // `peer` in `peerNs` as .2.
    QString AddSubnet(const QString& stationNs, const QString& station, const QString& peerNs,
                      const QString& peer, const QString& net);

    // Moves the calling thread into one of the namespaces until Remove, which must then be
    // called on the same thread.
    bool Join(const QString& name);

    // Takes the joined thread back, then removes the namespaces (and with them their pairs).
    void Remove();

private:
    QStringList made_;
    int originalNs_ = -1;
};

// `tools/terminal-sim ether` answering on an interface of a network namespace; stopped when
// destroyed.
class EtherSimulator {
public:
    EtherSimulator() = default;
    EtherSimulator(EtherSimulator&&) = default;
    ~EtherSimulator();

    // Starts it (stopping one still running); empty text once it says it is ready, else why not.
    QString Start(const QString& ns, const QString& interface, const QString& machine,
                  const QString& ip, const QString& logPath, const QStringList& extra = {});
    void Stop();

private:
    std::unique_ptr<QProcess> process_;
};

}  // namespace station::test
