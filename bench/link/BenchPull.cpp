// Record pull rate: the station's foreground pull (own socket, photos fetched by FTP and
// stamped, record committed, then acknowledged) against a bare client doing the same UDP
// exchange and the same FTP downloads with libcurl, without store or stamp, both pulling the
// same records from the simulated terminal with its photos served by pyftpdlib on loopback, in
// this run. Photos are JPEGs of about 30–60 KB; every fourth record has a second photo.
// --quick: 200 records instead of 10,000.
#include <curl/curl.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>

#include "BenchRows.h"
#include "db/Database.h"
#include "db/StationSchema.h"
#include "link/Message.h"
#include "link/RecordPull.h"

using namespace station;

namespace {

// The same machine name is given to the simulated terminal and to ForegroundPull.
const QString kMachine = QStringLiteral("BENCHTERM001");
// Records share these pool photos: record i links to pool photo i % 16, so record 37 uses
// pool/5.jpg.
constexpr int kDistinctPhotos = 16;
// Turns each side takes; each keeps its best.
constexpr int kRounds = 2;

// A photo-like JPEG: smooth shading with some detail, about 30–60 KB.
QByteArray MakePhoto(int seed) {
    // Each pixel comes from its position plus noise in 0..23. The red channel is shifted by 13 per
    // seed, so the 16 pool photos differ. Saving at JPEG quality 60 gives the sizes described
    // above the function.
    QImage image(640, 480, QImage::Format_RGB32);
    // Seeding with seed + 1 makes the generator, and so every photo, the same in every run.
    QRandomGenerator random(quint32(seed + 1));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24));
            line[x] =
                qRgb((x / 3 + noise + seed * 13) % 256, (y / 2 + noise) % 256, (x + y) / 5 % 256);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 60);
    return bytes;
}

// The terminal's photo folder: a few distinct photos, one link per record so that every record
// has a path of its own.
QJsonArray MakeRecords(const QString& ftpRoot, int count, qint64* photoBytes) {
    // Every link points into pool, so the records cost only 16 files of data. photoBytes adds the
    // size each link serves. For example, record 4 gets 000004.jpg and 000004.jpeg, both pointing
    // to pool/4.jpg, and that size is counted twice.
    const QString day = QStringLiteral("/mnt/mmc/DCIM/20240131/");
    QDir().mkpath(ftpRoot + day);
    QDir().mkpath(ftpRoot + QStringLiteral("/pool"));
    QList<qint64> sizes;
    for (int i = 0; i < kDistinctPhotos; ++i) {
        const QByteArray photo = MakePhoto(i);
        QFile file(ftpRoot + QStringLiteral("/pool/%1.jpg").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(photo);
        sizes << photo.size();
    }
    QJsonArray records;
    *photoBytes = 0;
    const QDateTime start(QDate(2024, 1, 31), QTime(0, 0));
    for (int i = 0; i < count; ++i) {
        // The record's file name is its index padded to six digits: i = 42 gives "000042".
        const QString name = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
        const int pool = i % kDistinctPhotos;
        const QString target = ftpRoot + QStringLiteral("/pool/%1.jpg").arg(pool);
        QFile::link(target, ftpRoot + day + name + QStringLiteral(".jpg"));
        *photoBytes += sizes.at(pool);
        if (i % 4 == 0) {
            QFile::link(target, ftpRoot + day + name + QStringLiteral(".jpeg"));
            *photoBytes += sizes.at(pool);
        }
        // CardID and PlateNo repeat every 500 records. TimesIdx counts how many times the cycle
        // has come round: record 1234 gets CardID "C0000234" and TimesIdx 3. Only the .jpg path is
        // listed; the .jpeg is found by the pulling side on its own.
        records << QJsonObject{
            {QStringLiteral("CardID"), QStringLiteral("C%1").arg(i % 500, 7, 10, QLatin1Char('0'))},
            {QStringLiteral("PlateNo"),
             QStringLiteral("京A%1").arg(i % 500, 5, 10, QLatin1Char('0'))},
            {QStringLiteral("IoDate"),
             start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {QStringLiteral("TimesIdx"), i / 500 + 1},
            {QStringLiteral("img1"), QString(day + name + QStringLiteral(".jpg"))}};
    }
    return records;
}

// On destruction, a child still running is asked to terminate, then killed if it has not exited
// within 5 s. This holds on every early return from main as well.
struct Process {
    QProcess process;
    ~Process() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    // Reads the output until `marker` and gives what follows it on that line.
    QByteArray waitFor(const QByteArray& marker) {
        // Output is accumulated across reads, so a marker split between two reads is still found.
        // The loop allows up to 200 waits of 100 ms while the process runs. It returns empty if
        // the process stops or no complete marker line arrives. The condition end > at requires a
        // newline after the marker; when the marker is absent, both are -1.
        QByteArray output;
        process.waitForStarted(5000);
        for (int i = 0; i < 200 && process.state() == QProcess::Running; ++i) {
            process.waitForReadyRead(100);
            output += process.readAll();
            const qsizetype at = output.indexOf(marker);
            const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
            if (end > at) {
                return output.mid(at + marker.size(), end - at - marker.size());
            }
        }
        return {};
    }
};

// The server takes a free port and names it in its log, which goes to a file: nobody reads a
// pipe while the pulls run.
quint16 StartFtp(Process& ftp, const QString& root, const QString& logPath) {
    // stdout and stderr together go to the log file. The file is then read by path rather than
    // through a pipe.
    ftp.process.setProcessChannelMode(QProcess::MergedChannels);
    ftp.process.setStandardOutputFile(logPath);
    ftp.process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
                       QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QStringLiteral("0"),
                       QStringLiteral("-d"), root, QStringLiteral("-u"), QStringLiteral("root"),
                       QStringLiteral("-P"), QStringLiteral("tormel58")});
    ftp.process.waitForStarted(5000);
    // "... >>> starting FTP server on 127.0.0.1:PORT, pid=N <<<"
    const QByteArray marker = "starting FTP server on 127.0.0.1:";
    // The log is reopened every 50 ms, up to 200 times, to see what has been written since. The
    // port is the text between the marker and the next comma, so ":40123, pid=..." gives 40123. A
    // result of 0 means the line never appeared or the server exited.
    for (int i = 0; i < 200 && ftp.process.state() == QProcess::Running; ++i) {
        QFile log(logPath);
        log.open(QIODevice::ReadOnly);
        const QByteArray text = log.readAll();
        const qsizetype at = text.indexOf(marker);
        const qsizetype end = at < 0 ? -1 : text.indexOf(',', at);
        if (end > at) {
            return quint16(text.mid(at + marker.size(), end - at - marker.size()).toUInt());
        }
        QThread::msleep(50);
    }
    return 0;
}

quint16 StartTerminal(Process& sim, const QString& recordsPath) {
    // Port 0 lets the simulator choose its UDP port. Its stderr is forwarded to this process's,
    // while stdout stays readable for waitFor. If no READY line arrives, the result is 0.
    sim.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.process.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(STATION_SOURCE_DIR "/tools/terminal-sim/terminal-sim"),
         QStringLiteral("terminal"), QStringLiteral("--port"), QStringLiteral("0"),
         QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--machine"),
         kMachine, QStringLiteral("--records"), recordsPath, QStringLiteral("--quiet")});
    const QByteArray rest = sim.waitFor("READY terminal udp 127.0.0.1:");
    return quint16(rest.trimmed().toUInt());
}

// Collect is a libcurl write callback that appends each chunk to the QByteArray passed as target.
// Returning size × count tells libcurl every byte was taken; any other value would abort the
// transfer.
size_t Collect(char* data, size_t size, size_t count, void* target) {
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}
// Discard is a header callback that accepts every header byte and keeps none.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// A transfer driven through a multi handle that polls at most 5 ms at a time, as the station
// does: libcurl's easy interface here can sleep a whole second before an FTP data connection.
CURLcode Perform(CURLM* multi, CURL* easy) {
    // Perform loops until no transfer is running or curl_multi_perform fails. The result comes
    // from the CURLMSG_DONE message; if there is none, it stays CURLE_RECV_ERROR. The easy handle
    // is removed at the end, so the next call can set new options on it and add it again.
    curl_multi_add_handle(multi, easy);
    int running = 1;
    while (running > 0 && curl_multi_perform(multi, &running) == CURLM_OK) {
        if (running > 0) {
            curl_multi_poll(multi, nullptr, 0, 5, nullptr);
        }
    }
    CURLcode result = CURLE_RECV_ERROR;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
            result = message->data.result;
        }
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

// The bare client: the same datagrams and downloads, nothing stored or stamped.
struct BareOutcome {
    int records = 0;
    qint64 bytes = 0;
};
BareOutcome BarePull(quint16 commandPort, quint16 ftpPort) {
    BareOutcome outcome;
    QUdpSocket socket;
    socket.bind(QHostAddress::AnyIPv4, 0);
    const QHostAddress terminal(QStringLiteral("127.0.0.1"));
    CURL* curl = curl_easy_init();
    CURLM* multi = curl_multi_init();
    // One easy handle and one multi handle serve every transfer. The login and the other options
    // set here stay on the handle between downloads.
    curl_easy_setopt(curl, CURLOPT_USERNAME, "root");
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "tormel58");
    // NOCWD sends each file's full path in a single command instead of changing directory level by
    // level.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Discard);
    const QByteArray server = "ftp://127.0.0.1:" + QByteArray::number(ftpPort) + "/%2F";
    QByteArray photo;
    // NOBODY is set back to 0 because size() sets it to 1 on the same handle. The bytes received
    // are added even when the transfer fails.
    auto get = [&](const QString& path) {
        photo.clear();
        curl_easy_setopt(curl, CURLOPT_URL, QByteArray(server + path.mid(1).toUtf8()).constData());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &photo);
        const bool ok = Perform(multi, curl) == CURLE_OK;
        outcome.bytes += photo.size();
        return ok;
    };
    // With NOBODY set, only the file's length is asked for. The result is -1 when the transfer
    // fails, for example when the record has no second photo, so no second download follows.
    auto size = [&](const QString& path) {
        curl_easy_setopt(curl, CURLOPT_URL, QByteArray(server + path.mid(1).toUtf8()).constData());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_off_t length = -1;
        if (Perform(multi, curl) == CURLE_OK) {
            curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        }
        return qint64(length);
    };
    // This first request starts the exchange. Each later request is sent only after the previous
    // record has been acknowledged.
    socket.writeDatagram(link::PullRequest(), terminal, commandPort);
    while (socket.waitForReadyRead(1000)) {
        const QNetworkDatagram datagram = socket.receiveDatagram(8192);
        const std::optional<link::Message> answer = link::Message::Parse(datagram.data());
        if (!answer || answer->text(QStringLiteral("Result")) != QLatin1String("OK")) {
            continue;
        }
        const QString img1 = answer->text(QStringLiteral("img1"));
        if (get(img1)) {
            // The second photo's name is img1 with the last extension replaced: ".../000004.jpg"
            // becomes ".../000004.jpeg".
            const QString img2 =
                img1.left(img1.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".jpeg");
            if (size(img2) > 0) {
                get(img2);
            }
        }
        // The acknowledgement follows the downloads and echoes the answer's CardID and szTime.
        socket.writeDatagram(link::PullAcknowledgement(answer->text(QStringLiteral("CardID")),
                                                       answer->text(QStringLiteral("szTime"))),
                             terminal, commandPort);
        socket.writeDatagram(link::PullRequest(), terminal, commandPort);
        ++outcome.records;
    }
    curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    // QT_QPA_PLATFORM defaults to offscreen, so QGuiApplication starts without a display. A value
    // already set is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication application(argc, argv);
    const bench::Options options = bench::ParseOptions(argc, argv);
    const int count = options.quick ? 200 : 10000;
    curl_global_init(CURL_GLOBAL_DEFAULT);

    QTemporaryDir work;
    const QString ftpRoot = work.filePath(QStringLiteral("terminal"));
    qint64 photoBytes = 0;
    const QJsonArray records = MakeRecords(ftpRoot, count, &photoBytes);
    const QString recordsPath = work.filePath(QStringLiteral("records.json"));
    {
        QFile file(recordsPath);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(records).toJson(QJsonDocument::Compact));
    }
    // Records 0, 4, 8 and so on have two photos, so the photo count is count + (count + 3) / 4.
    // With count = 200 that is 200 + 50 = 250 photos.
    std::fprintf(options.text, "%d records, %.1f MB of photos (average photo %.0f KB)\n", count,
                 photoBytes / 1e6, photoBytes / 1024.0 / (count + (count + 3) / 4));

    Process ftp;
    // The FTP server is started once and serves every round of both sides.
    const quint16 ftpPort = StartFtp(ftp, ftpRoot, work.filePath(QStringLiteral("ftp.log")));
    if (ftpPort == 0) {
        std::fprintf(stderr, "the FTP server did not start\n");
        return 1;
    }

    // Both sides share this machine's cores with the simulated terminal and its FTP server, and
    // with whatever else runs: they take turns and each keeps its best round.
    const QString databasePath = work.filePath(QStringLiteral("tripstation.db"));
    double bareRate = 0;
    double stationRate = 0;
    // Each round runs the bare client and then the station. Each side gets its own simulator
    // process, loaded from the same records file.
    for (int round = 0; round < kRounds; ++round) {
        {
            Process sim;
            const quint16 port = StartTerminal(sim, recordsPath);
            QElapsedTimer timer;
            timer.start();
            const BareOutcome bare = BarePull(port, ftpPort);
            // The last second was the silence that ends the pull.
            const double seconds = (timer.nsecsElapsed() / 1e9) - 1.0;
            std::fprintf(options.text, "bare client: %d records, %.1f MB in %.2f s\n", bare.records,
                         bare.bytes / 1e6, seconds);
            // An incomplete pull ends the bench with status 1. Otherwise the rate would describe a
            // different amount of work from the station's.
            if (bare.records != count) {
                std::fprintf(stderr, "the bare client pulled %d of %d records\n", bare.records,
                             count);
                return 1;
            }
            bareRate = std::max(bareRate, bare.records / seconds);
        }
        // The station's foreground pull into a fresh station database and photo store.
        QFile::remove(databasePath);
        // The station database and photo store are removed and created again, so every station
        // round starts empty.
        QDir(work.filePath(QStringLiteral("PIC"))).removeRecursively();
        db::Database::CreateFile(databasePath);
        {
            auto database = db::Database::Open(databasePath, QString(), db::OpenMode::Exclusive);
            db::UpgradeStationTables(*database);
        }
        Process sim;
        const quint16 port = StartTerminal(sim, recordsPath);
        link::PullEnvironment environment;
        environment.access.commandPort = port;
        environment.access.ftpPort = ftpPort;
        environment.access.ftpUser = QStringLiteral("root");
        environment.access.ftpPassword = QStringLiteral("tormel58");
        environment.photoRoot = work.filePath(QStringLiteral("PIC"));
        environment.databasePath = databasePath;
        QObject context;
        // PullHooks gets the context object and a callback that ignores its string. Its other two
        // members are left empty.
        link::ForegroundPull pull(environment, kMachine, QStringLiteral("127.0.0.1"),
                                  link::PullHooks{&context, [](const QString&) {}, {}, {}});
        link::PullResult result;
        QEventLoop loop;
        // finished copies the result and quits the local loop. loop.exec() runs this thread's
        // events until then, so the pull's sockets and transfers make progress.
        QObject::connect(&pull, &link::ForegroundPull::finished, &loop,
                         [&](const link::PullResult& done) {
                             result = done;
                             loop.quit();
                         });
        QElapsedTimer timer;
        timer.start();
        pull.start();
        loop.exec();
        // The same one second is taken off as for the bare client.
        const double seconds = (timer.nsecsElapsed() / 1e9) - 1.0;
        std::fprintf(options.text, "station pull: %d records in %.2f s\n", result.count, seconds);
        if (result.count != count) {
            std::fprintf(stderr, "the station pulled %d of %d records\n", result.count, count);
            return 1;
        }
        stationRate = std::max(stationRate, result.count / seconds);
    }
    // The station's best rate is printed against the bare client's best, with the goal
    // AtLeast(0.8) passed to bench::Row.
    bench::Row(options, "record pull, station (store + stamp)", stationRate, "rec/s", "bare client",
               bareRate, bench::Goal::AtLeast(0.8));
    return 0;
}
