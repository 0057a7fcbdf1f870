#include "app/ConsoleStation.h"

#include <termios.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "common/DataFolder.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/StationSchema.h"

namespace station {

namespace {

const char kPasswordVariable[] = "TRIPSTATION_DB_PASSWORD";

// Asks on the terminal of standard input without echo; the question goes to standard error,
// so that standard output stays the command's own.
QString AskPasswordOnTerminal() {
    termios saved{};
    const bool canHide = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (canHide) {
        // Echo goes off before the question: the switch drops what was typed ahead, never the
        // answer.
        termios hidden = saved;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::fputs("数据保护密码: ", stderr);
    std::fflush(stderr);
    char buffer[512] = {};
    const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (canHide) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    }
    std::fputs("\n", stderr);
    QString password = read ? QString::fromLocal8Bit(buffer) : QString();
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r'))) {
        password.chop(1);
    }
    return password;
}

// Whether the file starts as an unprotected database does; a protected one looks like noise.
bool IsPlainDatabaseFile(const QString& path) {
    QFile file(path);
    static const QByteArray kHeader("SQLite format 3", 16);  // with its closing zero
    return file.open(QIODevice::ReadOnly) && file.read(kHeader.size()) == kHeader;
}

}  // namespace

ConsoleStation::ConsoleStation(QString command, Use use)
    : m_command(std::move(command)), m_use(use) {}

ConsoleStation::~ConsoleStation() = default;

QString ConsoleStation::databasePath() const {
    return DatabaseFilePath(m_dataFolder);
}

int ConsoleStation::fail(const QString& text) const {
    const QString line = QStringLiteral("tripstation %1: %2\n").arg(m_command, text);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    return 1;
}

bool ConsoleStation::resolveDataFolder(const QString& requested) {
    if (m_use != Use::Serve && !requested.isEmpty() && !QFileInfo(requested).isDir()) {
        fail(QStringLiteral("the data folder does not exist: %1").arg(requested));
        return false;
    }
    m_dataFolder = ResolveDataFolder(requested, QCoreApplication::applicationDirPath());
    if (m_dataFolder.isEmpty()) {
        fail(requested.isEmpty()
                 ? QStringLiteral("cannot create the data folder")
                 : QStringLiteral("cannot create the data folder %1").arg(requested));
        return false;
    }
    return true;
}

bool ConsoleStation::openDatabase() {
    const QString path = databasePath();
    // Shared for a report or an import: the window or `serve` may hold the file's lock; reading
    // and adding records beside them is safe, as their own servers' connection does.
    const db::OpenMode mode = m_use == Use::Serve ? db::OpenMode::Exclusive : db::OpenMode::Shared;
    const bool given = qEnvironmentVariableIsSet(kPasswordVariable);
    m_password = qEnvironmentVariable(kPasswordVariable);
    try {
        if (!QFileInfo::exists(path)) {
            if (m_use != Use::Serve) {
                fail(QStringLiteral("no station database at %1").arg(path));
                return false;
            }
            db::Database::CreateFile(path);
        }
        if (IsPlainDatabaseFile(path)) {
            // As the window's login does: a file without a password opens as it is, whatever
            // the environment says.
            m_password.clear();
        }
        try {
            m_database = db::Database::Open(path, m_password, mode);
        } catch (const db::DbError&) {
            if (given || !isatty(STDIN_FILENO)) {
                throw;
            }
            m_password = AskPasswordOnTerminal();
            m_database = db::Database::Open(path, m_password, mode);
        }
        if (m_use == Use::Serve) {
            db::UpgradeStationTables(*m_database);
        }
    } catch (const db::DbError& error) {
        m_database.reset();
        QString text =
            QStringLiteral("cannot open the station database %1: %2").arg(path, error.text());
        if (!given) {
            text += QStringLiteral(
                        " (a protected database takes its password from %1, or asks "
                        "for it when started on a terminal)")
                        .arg(QLatin1String(kPasswordVariable));
        }
        fail(text);
        return false;
    }
    return true;
}

}  // namespace station
