// The USB page's core over a fresh database, with folders standing in for disks and a scripted
// import run on the runner's thread.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>

#include "common/StatusLine.h"
#include "db/Database.h"
#include "devices/ConfigRepository.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"
#include "usb/DiskImportRunner.h"
#include "usb/RemovableVolumes.h"
#include "usb/UsbRepository.h"
#include "usb/UsbSession.h"

namespace station::test {

// Volumes as a test plugs and unplugs them; each disk is a folder.
class FakeVolumes final : public usb::RemovableVolumes {
public:
    QList<usb::VolumeInfo> volumes() override { return m_volumes; }

    // A folder under the fake media folder, listed in name order, and its arrival notice.
    QString plug(const QString& name, const QString& fileSystem = QStringLiteral("FAT32"),
                 qint64 bytes = 8004304896, bool notify = true) {
        const QString root = m_media.filePath(name);
        QDir().mkpath(root);
        m_volumes.append({root, name.toUpper(), bytes, fileSystem});
        std::sort(
            m_volumes.begin(), m_volumes.end(),
            [](const usb::VolumeInfo& a, const usb::VolumeInfo& b) { return a.root < b.root; });
        if (notify) {
            emit volumeArrived(root);
        }
        return root;
    }
    void unplug(const QString& root) {
        m_volumes.removeIf([&](const usb::VolumeInfo& v) { return v.root == root; });
        QDir(root).removeRecursively();
        emit volumeRemoved(root);
    }

private:
    QTemporaryDir m_media;
    QList<usb::VolumeInfo> m_volumes;
};

// An import that runs until the test releases it or the cancel flag is raised.
struct ScriptedImport {
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};
    usb::ImportOutcome outcome{usb::ImportOutcome::Kind::Finished,
                               QStringLiteral("处理完成，共计导入 2 条记录"), 2, 2};
    usb::ImportContext seen;  // the context of the last run, read after it ended

    usb::ImportOutcome operator()(db::Database& database, const usb::ImportContext& context) {
        ++calls;
        seen = context;
        // A connection of this thread that works.
        database.scalar(QStringLiteral("SELECT count(*) FROM Config"));
        context.progress(1, 2);
        while (!release.load()) {
            if (context.cancel && context.cancel->load()) {
                return {usb::ImportOutcome::Kind::Failed, QStringLiteral("数据导入被用户取消！")};
            }
            QThread::msleep(1);
        }
        context.progress(2, 2);
        return outcome;
    }
};

struct UsbStation {
    explicit UsbStation(bool withImport = true) {
        database = OpenFreshStation(dir.databasePath());
        configs = std::make_unique<devices::ConfigRepository>(*database);
        repository = std::make_unique<usb::UsbRepository>(*database);
        usb::DiskImportFunction run;
        if (withImport) {
            run = [this](db::Database& db, const usb::ImportContext& context) {
                return import(db, context);
            };
        }
        const QString path = dir.databasePath();
        runner = std::make_unique<usb::DiskImportRunner>(
            run, [path] { return db::Database::Open(path, QString(), db::OpenMode::Shared); });
        session = std::make_unique<usb::UsbSession>(
            usb::UsbSessionServices{volumes, *configs, *repository, *runner, prompter, status,
                                    dir.filePath(QStringLiteral("PIC"))});
        QObject::connect(&volumes, &usb::RemovableVolumes::volumeArrived, session.get(),
                         &usb::UsbSession::volumeArrived);
        QObject::connect(&volumes, &usb::RemovableVolumes::volumeRemoved, session.get(),
                         &usb::UsbSession::volumeRemoved);
    }
    ~UsbStation() {
        import.release = true;
        session.reset();
    }

    qint64 addTerminal(const QString& machine, const QString& name, int addr = 1) {
        devices::DeviceRecord record;
        record.machine = machine;
        record.name = name;
        record.addr = addr;
        record.brushBetween = 60;
        record.morningStart = QStringLiteral("06:00");
        record.eveningStart = QStringLiteral("18:00");
        record.nightStart = QStringLiteral("22:00");
        return configs->insert(record);
    }
    void addCard(const QString& cardId, const QVariant& plate, const QVariant& used,
                 const QString& group = QStringLiteral("一组")) {
        database->execute(
            QStringLiteral(
                "INSERT INTO CardInfo (CardID, PlateNo, Used, GroupName) VALUES (?, ?, ?, ?)"),
            {cardId, plate, used, group});
    }
    // Waits until the running import has ended and its outcome was handled.
    void finishImport() {
        import.release = true;
        runner->waitForFinished();
    }

    TempDataDir dir;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<devices::ConfigRepository> configs;
    std::unique_ptr<usb::UsbRepository> repository;
    FakeVolumes volumes;
    ScriptedPrompter prompter;
    StatusLine status;
    ScriptedImport import;
    std::unique_ptr<usb::DiskImportRunner> runner;
    std::unique_ptr<usb::UsbSession> session;
};

}  // namespace station::test
