#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QIODevice;

namespace station::ops {

// How one FTP step ended.
struct FtpOutcome {
    enum class Kind { Done, NotFound, TimedOut, Failed, Cancelled };
    Kind kind = Kind::Done;
    QString text;  // the client's error text; empty when done

    bool ok() const { return kind == Kind::Done; }
};

struct FtpAccount {
    QString host;
    quint16 port = 21;
    QString user;
    QString password;  // a secret: never shown or logged
};

// One FTP client connection through libcurl: passive, binary, the account's default folder.
// connect() logs in; the connection stays open for the transfers that follow until close().
// Transfers block the caller, but `pump` runs every few milliseconds meanwhile (the window keeps
// painting). Once `cancelled` says so, the step running ends at once and every later one ends
// before it starts, with Kind::Cancelled. Main thread only.
class UpgradeFtp {
public:
    using Progress = std::function<void(qint64 done)>;

    explicit UpgradeFtp(std::function<void()> pump = {}, std::function<bool()> cancelled = {});
    ~UpgradeFtp();
    UpgradeFtp(const UpgradeFtp&) = delete;
    UpgradeFtp& operator=(const UpgradeFtp&) = delete;

    FtpOutcome connect(const FtpAccount& account);
    // The size of a file in the default folder.
    FtpOutcome size(const QString& name, qint64& bytes);
    FtpOutcome download(const QString& name, QIODevice& into, const Progress& progress = {});
    FtpOutcome upload(const QString& name, QIODevice& from);
    void close();
    bool connected() const { return m_connected; }

private:
    struct Curl;
    QByteArray url(const QString& name) const;
    FtpOutcome perform();

    bool isCancelled() const { return m_cancelled && m_cancelled(); }

    std::function<void()> m_pump;
    std::function<bool()> m_cancelled;
    FtpAccount m_account;
    Curl* m_curl;
    bool m_connected = false;
};

}  // namespace station::ops
