// Upload rate of the station's photo upload server: 1,000 photos of about 200 KB sent by 20
// curl clients at once (50 files each over one connection), against the same upload into
// pyftpdlib in the same run. Memory: the growth of this process's peak RSS (the server runs
// here, the clients in their own processes) during the upload, against the uploaded volume.
// --quick: 20 clients x 5 files.
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRows.h"
#include "link/FtpUploadServer.h"

using namespace station;

namespace {

// The client count is fixed; --quick lowers only the files per client, from 50 to 5.
constexpr int kClients = 20;
int gFilesPerClient = 50;
// This is the nominal size. MakePhotos writes files from kFileBytes-256 up to kFileBytes+255 bytes
// long.
constexpr qsizetype kFileBytes = 200 * 1024;
const QString kUser = QStringLiteral("user1");
// Both servers and every curl client use these credentials.
const QString kPassword = QStringLiteral("tormel58");

// Listening on port 0 lets the system pick a free port. The probe closes when it goes out of
// scope, so the server can then bind that number.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The process's peak resident size in KiB (VmHWM).
qint64 PeakRssKiB() {
    // On Linux, VmHWM in /proc/self/status is the peak resident set. -1 means the file or the
    // field could not be read.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // A line such as "VmHWM:   12345 kB" yields 12345: the text after the colon is
            // trimmed, and the first space-separated word is parsed.
            return line.mid(6).trimmed().split(' ').front().toLongLong();
        }
    }
    return -1;
}

// Photos of slightly different sizes, one folder per client.
QStringList MakePhotos(const QString& root) {
    QStringList groups;
    // The extra 512 bytes keep each slice inside the buffer. With 50 files the largest offset is
    // 49 and the longest file is kFileBytes+255 bytes, which ends before kFileBytes+512.
    QByteArray bytes(kFileBytes + 512, Qt::Uninitialized);
    QRandomGenerator generator(7);
    // fillRange writes 32-bit words: (204800+512)/4 = 51328 words, which fill the whole buffer
    // with random bytes.
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    for (int client = 0; client < kClients; ++client) {
        const QString folder = QStringLiteral("%1/c%2").arg(root).arg(client);
        QDir().mkpath(folder);
        QStringList names;
        for (int i = 0; i < gFilesPerClient; ++i) {
            const QString name = QStringLiteral("%1.jpg").arg(i);
            QFile file(folder + QLatin1Char('/') + name);
            file.open(QIODevice::WriteOnly);
            // Both the offset and the length vary with i. For i = 3 the file starts at byte 3 and
            // holds 204544 + 111 = 204655 bytes.
            file.write(bytes.constData() + i % 512, kFileBytes - 256 + (i * 37) % 512);
            names.append(name);
        }
        // Each entry is a curl glob such as "root/c3/{0.jpg,1.jpg,…}", so one curl process sends
        // all of its client's files over one connection.
        groups.append(folder + QStringLiteral("/{") + names.join(QLatin1Char(',')) +
                      QLatin1Char('}'));
    }
    return groups;
}

// Seconds for every client's upload; -1 when a client failed.
double UploadAll(quint16 port, const QStringList& groups) {
    std::vector<std::unique_ptr<QProcess>> clients;
    QElapsedTimer timer;
    timer.start();
    for (int client = 0; client < kClients; ++client) {
        auto curl = std::make_unique<QProcess>();
        // Each client uploads into its own folder M<client>/d/. --ftp-create-dirs makes curl
        // create that folder, and the trailing slash makes curl append each local file name.
        curl->start(
            QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("--ftp-create-dirs"), QStringLiteral("--user"),
             kUser + QLatin1Char(':') + kPassword, QStringLiteral("-T"), groups[client],
             QStringLiteral("ftp://127.0.0.1:%1/M%2/d/").arg(port).arg(client)});
        clients.push_back(std::move(curl));
    }
    bool ok = true;
    for (auto& curl : clients) {
        // Each wait lasts up to ten minutes. The clients are awaited in order, so the timer spans
        // from the first start to the last exit, process startup included.
        curl->waitForFinished(600000);
        if (curl->exitStatus() != QProcess::NormalExit || curl->exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", curl->readAllStandardError().constData());
            ok = false;
        }
    }
    return ok ? timer.elapsed() / 1000.0 : -1;
}

// CountFiles looks in the same M<client>/d folders that UploadAll's URLs name.
int CountFiles(const QString& root) {
    int count = 0;
    for (int client = 0; client < kClients; ++client) {
        count += int(
            QDir(QStringLiteral("%1/M%2/d").arg(root).arg(client)).entryList(QDir::Files).size());
    }
    return count;
}

// Up to 100 attempts of a 100 ms connect plus a 50 ms pause give pyftpdlib about 15 seconds to
// start listening.
bool WaitListening(quint16 port) {
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100)) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// Ours, in a thread of its own as the station runs it. `growthKiB`: the peak RSS growth.
double UploadToOurs(const QString& root, const QStringList& groups, qint64* growthKiB) {
    link::FtpServerConfig config;
    config.address = QHostAddress::LocalHost;
    config.port = FreePort();
    config.user = kUser;
    config.password = kPassword;
    config.photoRoot = root;
    QThread thread;
    // The server lives on its own thread. start() and delete both run there through
    // BlockingQueuedConnection, which also makes this thread wait until `started` has been written
    // before reading it.
    auto* server = new link::FtpUploadServer(config);
    server->moveToThread(&thread);
    thread.start();
    bool started = false;
    QMetaObject::invokeMethod(
        server,
        [server, &started] {
            started = server->start() == link::FtpUploadServer::StartResult::Started;
        },
        Qt::BlockingQueuedConnection);
    double seconds = -1;
    if (started) {
        // The peak is read after start(), so only the upload's growth is counted, not the server's
        // startup allocations.
        const qint64 peakBefore = PeakRssKiB();
        seconds = UploadAll(config.port, groups);
        *growthKiB = PeakRssKiB() - peakBefore;
    } else {
        std::fprintf(stderr, "our server did not start\n");
    }
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    // quit() and wait() follow the blocking delete, so the thread stops only after the server is
    // gone.
    thread.quit();
    thread.wait();
    return seconds;
}

// pyftpdlib, the server a user could run instead, with its default settings.
double UploadToPyftpdlib(const QString& root, const QStringList& groups) {
    // The folder pyftpdlib serves with -d is created first. -w grants the user write access for
    // the upload.
    QDir().mkpath(root);
    const quint16 port = FreePort();
    QProcess pyftpdlib;
    pyftpdlib.setStandardOutputFile(QProcess::nullDevice());
    pyftpdlib.setStandardErrorFile(QProcess::nullDevice());
    pyftpdlib.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
                     QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                     QStringLiteral("-w"), QStringLiteral("-d"), root, QStringLiteral("-u"), kUser,
                     QStringLiteral("-P"), kPassword});
    double seconds = -1;
    if (WaitListening(port)) {
        seconds = UploadAll(port, groups);
    } else {
        std::fprintf(stderr, "pyftpdlib did not start\n");
    }
    // terminate() asks pyftpdlib to exit, with up to ten seconds to do so before the round goes
    // on.
    pyftpdlib.terminate();
    pyftpdlib.waitForFinished(10000);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bench::Options options = bench::ParseOptions(argc, argv);
    if (options.quick) {
        gFilesPerClient = 5;
    }
    QTemporaryDir work;
    const QStringList groups = MakePhotos(work.filePath(QStringLiteral("photos")));
    const int total = kClients * gFilesPerClient;
    const double volumeMiB = double(total) * kFileBytes / (1024.0 * 1024.0);
    std::fprintf(options.text, "%d clients x %d photos of about %lld KiB (%.0f MiB)\n", kClients,
                 gFilesPerClient, static_cast<long long>(kFileBytes / 1024), volumeMiB);

    // Each server gets the same rounds, alternating, each into a fresh folder after the disk
    // has caught up with earlier writes; the best round of each counts.
    const int rounds = options.quick ? 1 : 3;
    // Both times start at 1e9, so the first round's times replace them.
    double ourSeconds = 1e9;
    double theirSeconds = 1e9;
    // The counts start at total and keep the lowest count over the rounds, so one short round
    // fails the check below.
    int ourFiles = total;
    int theirFiles = total;
    qint64 growthKiB = 0;
    for (int round = 0; round < rounds; ++round) {
        // In each round pyftpdlib runs first and ours second, each after sync() has flushed the
        // earlier rounds' writes.
        const QString theirRoot = work.filePath(QStringLiteral("theirs%1").arg(round));
        ::sync();
        const double theirs = UploadToPyftpdlib(theirRoot, groups);
        theirFiles = std::min(theirFiles, CountFiles(theirRoot));
        // Our root is oursN/PIC. The removal below deletes the parent oursN, so the whole round's
        // tree goes.
        const QString ourRoot = work.filePath(QStringLiteral("ours%1/PIC").arg(round));
        ::sync();
        qint64 growth = 0;
        const double ours = UploadToOurs(ourRoot, groups, &growth);
        ourFiles = std::min(ourFiles, CountFiles(ourRoot));
        growthKiB = std::max(growthKiB, growth);
        // A failed upload ends the run at once with exit code 1, skipping the rows.
        if (ours < 0 || theirs < 0) {
            std::fprintf(stderr, "an upload failed\n");
            return 1;
        }
        ourSeconds = std::min(ourSeconds, ours);
        theirSeconds = std::min(theirSeconds, theirs);
        QDir(theirRoot).removeRecursively();
        QDir(QFileInfo(ourRoot).path()).removeRecursively();
    }
    std::fprintf(options.text, "stored: ours %d, pyftpdlib %d of %d; %.2f s vs %.2f s\n", ourFiles,
                 theirFiles, total, ourSeconds, theirSeconds);
    if (ourFiles != total || theirFiles != total) {
        std::fprintf(stderr, "an upload failed\n");
        return 1;
    }
    // The rate is photos per second: 1000 photos in 4 s give 250/s. The goal of at least 1.0 asks
    // our server to be at least as fast as pyftpdlib.
    bench::Row(options, "ftp upload, 20 curl clients (photos/s)", total / ourSeconds, "1/s",
               "pyftpdlib", total / theirSeconds, bench::Goal::AtLeast(1.0));
    // In the full run the volume is 1000 × 204800 bytes ≈ 195.3 MiB, so the 0.1 goal allows about
    // 19.5 MiB of peak RSS growth.
    const double growthMiB = double(growthKiB) / 1024.0;
    bench::Row(options, "ftp server peak RSS growth during upload (MiB)", growthMiB, "MiB",
               "uploaded volume", volumeMiB,
               // The quick run's volume is too small to tell fixed buffers from growth.
               options.quick ? bench::Goal{} : bench::Goal::AtMost(0.1));
    return 0;
}
