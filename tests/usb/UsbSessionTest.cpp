// The USB page's core: the disk in use, arrival and removal, the last-read time and the import
// button with a real runner thread.
#include <QSignalSpy>
#include <QTest>

#include "UsbFixture.h"
#include "db/SqlDateTime.h"

using namespace station;
using namespace station::test;

// Drives UsbSession through UsbStation, with imports on a real DiskImportRunner thread, so every
// step that depends on a run ending first calls finishImport or waitForFinished.
class UsbSessionTest : public QObject {
    Q_OBJECT
private slots:
    // A run reports every record; the window hears of it once a percent, and always of the end.
    void progressReachesTheWindowOnceAPercent() {
        // The inner block creates the schema and destroys that connection when it ends, so the
        // only connections left are the ones the runner's factory opens.
        test::TempDataDir dir;
        { const auto station = OpenFreshStation(dir.databasePath()); }
        const QString path = dir.databasePath();
        // The factory opens a shared connection for each run. The import reports 1000 steps and
        // then returns a default outcome.
        usb::DiskImportRunner runner(
            [](db::Database&, const usb::ImportContext& context) {
                for (int done = 1; done <= 1000; ++done) {
                    context.progress(done, 1000);
                }
                return usb::ImportOutcome();
            },
            [path] { return db::Database::Open(path, QString(), db::OpenMode::Shared); });
        QSignalSpy progress(&runner, &usb::DiskImportRunner::progress);
        QSignalSpy finished(&runner, &usb::DiskImportRunner::finished);
        QVERIFY(runner.start(usb::ImportContext()));
        // The spy's wait runs the event loop, so signals from the runner thread reach this thread;
        // ten seconds bounds a stuck run.
        QVERIFY(finished.wait(10000));
        // The 1000 reports fall into 101 whole percents, 0 through 100. One report gets through
        // for each, so done 1 (0 %) and done 1000 (100 %) are the ends.
        QCOMPARE(progress.size(), 101);  // 0 % to 100 %
        QCOMPARE(progress.first(), (QVariantList{1, 1000}));
        QCOMPARE(progress.last(), (QVariantList{1000, 1000}));
    }

    void firstRemovableVolumeIsTheDiskInUse() {
        UsbStation s;
        // f is plugged before e, but FakeVolumes keeps roots sorted, so e is listed first and
        // becomes the disk in use.
        const QString f =
            s.volumes.plug(QStringLiteral("f"), QStringLiteral("NTFS"), 1 << 30, false);
        const QString e =
            s.volumes.plug(QStringLiteral("e"), QStringLiteral("FAT32"), 8004304896, false);
        s.session->ListUsbDrives();
        // 1 << 30 bytes is exactly 1.00GB; 8004304896 bytes is 7.45GB.
        QCOMPARE(s.session->driveEntries(), (QStringList{e + QStringLiteral(" [E 7.45GB]"),
                                                         f + QStringLiteral(" [F 1.00GB]")}));
        QCOMPARE(s.session->usbRoot(), e);
        QCOMPARE(s.session->usbFileSystem(), QStringLiteral("FAT32"));
        QVERIFY(s.session->diskPresent());
    }

    void listingWithoutVolumesKeepsTheRoot() {
        UsbStation s;
        const QString e = s.volumes.plug(QStringLiteral("e"), QStringLiteral("FAT32"), 1, false);
        s.session->ListUsbDrives();
        // unplug emits volumeRemoved, which the fixture connects to the session.
        s.volumes.unplug(e);
        QVERIFY(s.session->driveEntries().isEmpty());
        // The root and file system of the last disk stay set; only diskPresent turns false.
        QCOMPARE(s.session->usbRoot(), e);
        QCOMPARE(s.session->usbFileSystem(), QStringLiteral("FAT32"));
        QVERIFY(!s.session->diskPresent());
        QCOMPARE(s.status.text(), QStringLiteral("U盘已被拔出！"));
    }

    // A mount point left behind as an empty folder is no disk.
    void folderOfAnUnlistedVolumeIsNoDisk() {
        UsbStation s;
        const QString e = s.volumes.plug(QStringLiteral("e"), QStringLiteral("FAT32"), 1, false);
        s.session->ListUsbDrives();
        s.volumes.unplug(e);
        // The folder exists again at the old root, yet the import below is still refused, so
        // presence follows the volume list and not the folder.
        QDir().mkpath(e);
        s.prompter.answer(mb::kIdOk);
        s.session->importClicked();
        QCOMPARE(s.prompter.texts(), QStringList{QStringLiteral("未检测到U盘！")});
        QCOMPARE(s.import.calls.load(), 0);
    }

    void removalThenImportFindsNoDisk() {
        UsbStation s;
        s.addTerminal(QStringLiteral("A00000000001"), QStringLiteral("一号门"));
        s.session->openPage();
        s.prompter.answer(mb::kIdOk);  // "处理完成…" of the arrival's import
        // Plugging with a notice starts the import at once; finishImport releases it and waits
        // until its outcome has been handled.
        const QString e = s.volumes.plug(QStringLiteral("e"));
        s.finishImport();
        QCOMPARE(s.import.calls.load(), 1);
        s.volumes.unplug(e);
        QCOMPARE(s.status.text(), QStringLiteral("U盘已被拔出！"));
        // Clears the recorded questions, so only the message from the next click is compared.
        s.prompter.clear();
        s.prompter.answer(mb::kIdOk);
        s.session->importClicked();
        QCOMPARE(s.prompter.texts(), QStringList{QStringLiteral("未检测到U盘！")});
        QCOMPARE(s.import.calls.load(), 1);
        // The refused click started no second run.
        QVERIFY(!s.session->isRunning());
    }

    void arrivalOpensThePageAndImports() {
        UsbStation s;
        const qint64 first =
            s.addTerminal(QStringLiteral("A00000000001"), QStringLiteral("一号门"));
        s.addTerminal(QStringLiteral("A00000000002"), QStringLiteral("二号门"));
        // Only the first terminal has a last-read time, and the arrival selects the first
        // terminal.
        s.repository->setLastRead(first, db::WallClock(QDate(2024, 2, 3), QTime(4, 5, 6)));
        // Options set before the arrival are the ones carried in the run's context.
        s.session->setFromExportFile(true);
        s.session->setDestination(usb::ImportDestination::Cloud);
        QSignalSpy shown(s.session.get(), &usb::UsbSession::showPageRequested);
        QStringList statuses;
        QObject::connect(&s.status, &StatusLine::statusChanged,
                         [&](const QString& text) { statuses << text; });

        // The arrival notice alone asks for the page, sets the status, lists the drive, fills the
        // devices, loads the first terminal's time and starts the import, which then blocks until
        // released.
        const QString e = s.volumes.plug(QStringLiteral("e"));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(statuses.value(0), QStringLiteral("U盘已插入"));
        QCOMPARE(s.session->driveEntries(), QStringList{e + QStringLiteral(" [E 7.45GB]")});
        QCOMPARE(s.session->deviceChoices().size(), 2);  // no "[全部]"
        QCOMPARE(s.session->selectedDevice(), 0);
        QCOMPARE(s.session->lastRead(), db::WallClock(QDate(2024, 2, 3), QTime(4, 5, 6)));
        QVERIFY(s.session->isRunning());

        // This answer is for the information box shown when the run finishes.
        s.prompter.answer(mb::kIdOk);
        s.finishImport();
        QVERIFY(!s.session->isRunning());
        QCOMPARE(s.import.calls.load(), 1);
        QCOMPARE(s.import.seen.usbRoot, e);
        QVERIFY(s.import.seen.fromExportFile);
        QCOMPARE(s.import.seen.destination, usb::ImportDestination::Cloud);
        // Photos go to PIC under the data folder that was passed in UsbSessionServices.
        QCOMPARE(s.import.seen.photoRoot, s.dir.filePath(QStringLiteral("PIC")));
        // Each progress report shows in the status line as done/total.
        QVERIFY(statuses.contains(QStringLiteral("1/2")));
        QVERIFY(statuses.contains(QStringLiteral("2/2")));
        QCOMPARE(statuses.constLast(), QStringLiteral("处理完成，共计导入 2 条记录"));
        QCOMPARE(s.prompter.asked().size(), 1);
        QCOMPARE(s.prompter.asked()[0].text, QStringLiteral("处理完成，共计导入 2 条记录"));
        // A Finished outcome is shown with the information icon.
        QCOMPARE(s.prompter.asked()[0].flags & mb::kIconMask, mb::kIconInformation);
    }

    void noToTheStopQuestionKeepsTheRunAlone() {
        UsbStation s;
        s.volumes.plug(QStringLiteral("e"));  // the arrival starts the import
        QVERIFY(s.session->isRunning());
        s.prompter.answer(mb::kIdNo);
        // While a run is going, the import button asks whether to stop instead of starting a
        // second run.
        s.session->importClicked();
        QCOMPARE(s.prompter.texts(), QStringList{QStringLiteral("正在处理，是否停止读取数据?")});
        // No leaves the cancel flag down, so the run goes on and ends with its normal outcome.
        QVERIFY(!s.session->cancelRequested());
        QVERIFY(s.session->isRunning());
        s.prompter.answer(mb::kIdOk);
        s.finishImport();
        QCOMPARE(s.import.calls.load(), 1);
        QCOMPARE(s.prompter.asked().constLast().text,
                 QStringLiteral("处理完成，共计导入 2 条记录"));
    }

    void yesToTheStopQuestionCancelsTheRun() {
        UsbStation s;
        s.volumes.plug(QStringLiteral("e"));
        s.prompter.answer(mb::kIdYes);
        // Yes raises the cancel flag, which the scripted import polls every millisecond; it then
        // returns Failed, and that outcome is shown as an error.
        s.session->importClicked();
        QVERIFY(s.session->cancelRequested());
        s.prompter.expectError();
        s.runner->waitForFinished();
        QCOMPARE(s.import.calls.load(), 1);
        QVERIFY(!s.session->isRunning());
        QVERIFY(s.prompter.asked().constLast().isError);
        QCOMPARE(s.prompter.asked().constLast().text, QStringLiteral("数据导入被用户取消！"));
        // The next start reads again.
        s.import.release = true;
        s.prompter.answer(mb::kIdOk);
        s.session->importClicked();
        QVERIFY(!s.session->cancelRequested());
        s.runner->waitForFinished();
        QCOMPARE(s.import.calls.load(), 2);
    }

    void refusedAndSilentOutcomes() {
        UsbStation s;
        // Released up front, so each run ends as soon as it starts.
        s.import.release = true;
        s.import.outcome = {usb::ImportOutcome::Kind::Refused,
                            QStringLiteral("U盘中的设备不在设备列表中！")};
        s.volumes.plug(QStringLiteral("e"), QStringLiteral("FAT32"), 1, false);
        // Drives are listed without an arrival notice, so only the button starts runs here.
        s.session->ListUsbDrives();
        s.prompter.answer(mb::kIdOk);
        s.session->importClicked();
        s.runner->waitForFinished();
        QCOMPARE(s.prompter.texts(), QStringList{QStringLiteral("U盘中的设备不在设备列表中！")});
        // A Refused outcome is shown, but not as an error.
        QVERIFY(!s.prompter.asked()[0].isError);
        s.prompter.clear();
        s.import.outcome = {usb::ImportOutcome::Kind::Silent, QString()};
        // A Silent outcome shows no box, so no answer is queued for it.
        s.session->importClicked();
        s.runner->waitForFinished();
        QVERIFY(s.prompter.asked().isEmpty());
        QCOMPARE(s.import.calls.load(), 2);
    }

    void withoutAnImportTheButtonStartsNothing() {
        // Without an import function the arrival starts nothing and asks nothing.
        UsbStation s(false);
        s.volumes.plug(QStringLiteral("e"));
        QVERIFY(!s.session->isRunning());
        QVERIFY(s.prompter.asked().isEmpty());
    }

    void pickersStoreTheLastReadAtOnce_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("stored");
        QTest::newRow("08:30") << QTime(8, 30) << QStringLiteral("2024-03-01 08:30:00");
        // Midnight must still be stored with its 00:00:00 time part.
        QTest::newRow("midnight") << QTime(0, 0) << QStringLiteral("2024-03-01 00:00:00");
    }
    void pickersStoreTheLastReadAtOnce() {
        QFETCH(QTime, time);
        QFETCH(QString, stored);
        UsbStation s;
        s.addTerminal(QStringLiteral("A00000000001"), QStringLiteral("一号门"));
        const qint64 second =
            s.addTerminal(QStringLiteral("A00000000002"), QStringLiteral("二号门"));
        s.session->openPage();
        QCOMPARE(s.session->lastRead(), db::ZeroDateTime());  // NULL shows the zero date-time
        // Selects the second terminal, so the change lands only in that terminal's row.
        s.session->selectDevice(1);
        s.session->changeLastRead(QDate(2024, 3, 1), time);
        QCOMPARE(
            s.database->scalar(QStringLiteral("SELECT lstTime FROM Config WHERE ID = ?"), {second})
                .toString(),
            stored);
        QVERIFY(
            s.database->scalar(QStringLiteral("SELECT lstTime FROM Config WHERE ID <> ?"), {second})
                .isNull());
        // Listing the devices again selects the first and leaves the pickers as they are.
        s.session->refillDevices();
        QCOMPARE(s.session->selectedDevice(), 0);
        QCOMPARE(s.session->lastRead(), db::WallClock(QDate(2024, 3, 1), time));
    }

    void noTerminalNothingStored() {
        UsbStation s;
        s.session->openPage();
        // With no terminals, no device is selected (-1), and changeLastRead then writes no row.
        QCOMPARE(s.session->selectedDevice(), -1);
        s.session->changeLastRead(QDate(2024, 3, 1), QTime(8, 30));
        QCOMPARE(
            s.database
                ->scalar(QStringLiteral("SELECT count(*) FROM Config WHERE lstTime IS NOT NULL"))
                .toInt(),
            0);
    }
};

QTEST_GUILESS_MAIN(UsbSessionTest)
#include "UsbSessionTest.moc"
