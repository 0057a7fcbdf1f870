/*
 * Composes the station. It builds repositories, models, pages, link services, the USB session,
 * discovery and terminal operations, installs the pages into MainWindow and wires signals between
 * them. Non-widget parts live in Parts, owned through m_parts; page widgets passed to installPage
 * belong to the window. Work due at first show or at close is added to the window's step sequences
 * and runs in the order it was added. The destructor stops threads before the objects they report
 * to.
 */
#include "app/ui/StationAssembly.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "app/LoginGate.h"
#include "app/ui/LoginDialog.h"
#include "app/ui/MainWindow.h"
#include "cards/CardDataset.h"
#include "cards/CardImport.h"
#include "cards/CardImportRunner.h"
#include "cards/CardRepository.h"
#include "cards/ui/CardImportCommand.h"
#include "cards/ui/CardPage.h"
#include "common/Clock.h"
#include "common/KeyState.h"
#include "common/Prompter.h"
#include "common/SettingsFile.h"
#include "common/StatusLine.h"
#include "common/ui/Skin.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "devices/ConfigEditor.h"
#include "devices/ConfigListModel.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"
#include "devices/THDInfo.h"
#include "devices/ui/ConfigPage.h"
#include "devices/ui/NetPage.h"
#include "link/CommandExchange.h"
#include "link/DiscoveryService.h"
#include "link/IngestRepository.h"
#include "link/LinkService.h"
#include "link/NewCardHandler.h"
#include "link/RecordPull.h"
#include "link/StationBridge.h"
#include "link/ui/RecordPullCommand.h"
#include "ops/CardTransfer.h"
#include "ops/DiscoveryAddressSender.h"
#include "ops/TerminalCommands.h"
#include "ops/TerminalUpgrade.h"
#include "ops/VideoCommands.h"
#include "ops/ui/CameraCheckDialog.h"
#include "ops/ui/NetCommands.h"
#include "ops/ui/NetVideo.h"
#include "ops/ui/UpgradeCommand.h"
#include "reports/RecordsRepository.h"
#include "reports/ui/DetailModel.h"
#include "reports/ui/DetailPage.h"
#include "reports/ui/TotalPage.h"
#include "usb/CloudPlatformStore.h"
#include "usb/DiskFormatter.h"
#include "usb/DiskImportRunner.h"
#include "usb/MountVolumes.h"
#include "usb/UsbRepository.h"
#include "usb/UsbSession.h"
#include "usb/ui/UsbPage.h"

namespace station::ui {

namespace {

// Reported cards join the card page's dataset while the operator is not editing one.
class DatasetCardSink final : public link::CardSink {
public:
    // Adapts the link's card reports to the card page's dataset. Lookups go through an
    // IngestRepository of its own on the same database.
    DatasetCardSink(cards::CardDataset& dataset, db::Database& database)
        : m_dataset(dataset), m_lookup(database) {}
    // Cards are taken only while the dataset is open and in Browsing, so an edit in progress is
    // never disturbed.
    bool acceptsReportedCards() const override {
        return m_dataset.isOpen() && m_dataset.state() == cards::CardDataset::State::Browsing;
    }
    bool hasCard(const QString& cardId) override { return m_lookup.cardPlate(cardId).has_value(); }
    bool appendReportedCard(const QString& cardId, const QString& plateNo, bool used) override {
        cards::CardRecord card;
        card.cardId = cardId;
        card.plateNo = plateNo;
        card.used = used;
        // A database error while appending is reported as "not appended" instead of propagating
        // into the link code.
        try {
            return m_dataset.appendWhileBrowsing(card);
        } catch (const db::DbError&) {
            return false;
        }
    }

private:
    cards::CardDataset& m_dataset;
    link::IngestRepository m_lookup;
};

}  // namespace

// Members are destroyed in reverse order, so later parts go first: commands before netList, link
// before bridge, newCards before cardSink before cardDataset. The raw page pointers are owned by
// the window; discovery is a QObject child of the assembly.
struct StationAssembly::Parts {
    SystemClock clock;
    GuiKeyState keys;
    std::unique_ptr<devices::ConfigRepository> configs;
    devices::ConfigListModel configList;
    std::unique_ptr<devices::NetDeviceList> netList;
    std::unique_ptr<devices::ConfigEditor> configEditor;
    devices::ui::NetPage* netPage = nullptr;
    devices::ui::ConfigPage* configPage = nullptr;
    std::unique_ptr<cards::CardRepository> cardRepository;
    std::unique_ptr<cards::CardDataset> cardDataset;
    cards::ui::CardPage* cardPage = nullptr;
    std::unique_ptr<cards::CardImportRunner> cardImports;
    std::unique_ptr<cards::ui::CardImportCommand> cardImport;
    std::unique_ptr<DatasetCardSink> cardSink;
    std::unique_ptr<link::NewCardHandler> newCards;
    std::unique_ptr<link::StationBridge> bridge;
    std::unique_ptr<link::LinkService> link;
    std::unique_ptr<link::CommandExchange> commands;
    QAction* muServerMode = nullptr;
    std::unique_ptr<reports::RecordsRepository> records;
    reports::ui::DetailPage* detailPage = nullptr;
    reports::ui::TotalPage* totalPage = nullptr;
    std::unique_ptr<usb::MountVolumes> volumes;
    std::unique_ptr<usb::UsbRepository> usbRepository;
    std::unique_ptr<usb::DiskImportRunner> diskImports;
    std::unique_ptr<usb::UsbSession> usbSession;
    usb::UDisks2Formatter formatter;
    link::DiscoveryService* discovery = nullptr;
    std::unique_ptr<ops::DiscoveryAddressSender> addressSender;
    std::unique_ptr<ops::TerminalCommands> terminalCommands;
    std::unique_ptr<ops::CardTransfer> cardTransfer;
    std::unique_ptr<ops::TerminalUpgrade> terminalUpgrade;
    std::unique_ptr<link::ui::RecordPullCommand> recordPull;
    std::unique_ptr<ops::VideoCommands> videoCommands;
    ops::ui::NetVideo* netVideo = nullptr;
};

// Order matters. buildCards comes before buildLink, whose sink needs the dataset. buildDevices
// comes before buildReports, buildLink and buildOps, which need configs, netList and netPage.
// buildDiscovery comes before buildOps for the address sender. buildLink comes before buildOps and
// buildRecordPull for commands. buildCardImport needs cardPage and configEditor.
StationAssembly::StationAssembly(const Context& context, QObject* parent)
    : QObject(parent), m_context(context), m_parts(std::make_unique<Parts>()) {
    buildCards();
    buildDevices();
    buildReports();
    buildLink();
    buildUsb();
    buildDiscovery();
    buildOps();
    buildRecordPull();
    buildCardImport();
}

StationAssembly::~StationAssembly() {
    // The discovery workers end before the list their replies would reach.
    m_parts->discovery->StopDiscoveryThreads();
    // A disk import and a card import are asked to stop and waited for before their
    // connections' file goes.
    m_parts->usbSession.reset();
    if (m_parts->cardImport) {
        m_parts->cardImport->stop();
    }
    // The servers' thread ends before the list and the cards it reports to.
    m_parts->link.reset();
}

// fillList loads the list model from the repository before the page shows it.
void StationAssembly::buildDevices() {
    Parts& p = *m_parts;
    p.configs = std::make_unique<devices::ConfigRepository>(m_context.database);
    p.netList = std::make_unique<devices::NetDeviceList>(p.clock);
    p.configEditor = std::make_unique<devices::ConfigEditor>(*p.configs, p.configList, *p.netList);
    p.configEditor->fillList();
    p.configPage = new devices::ui::ConfigPage(*p.configEditor, p.configList, m_context.prompter);
    m_context.window.installPage(Page::Config, p.configPage);
    p.netPage = new devices::ui::NetPage(*p.netList);
    connect(p.netPage->refreshAction(), &QAction::triggered, this,
            &StationAssembly::refreshNetworkList);
    m_context.window.installPage(Page::Net, p.netPage);
}

void StationAssembly::buildCards() {
    Parts& p = *m_parts;
    p.cardRepository = std::make_unique<cards::CardRepository>(m_context.database);
    p.cardDataset = std::make_unique<cards::CardDataset>(*p.cardRepository);
    // Opened before the page is built on it. DatasetCardSink also checks that it is open.
    p.cardDataset->open();
    p.cardPage = new cards::ui::CardPage(*p.cardDataset, m_context.prompter);
    m_context.window.installPage(Page::CardInfo, p.cardPage);
}

void StationAssembly::buildCardImport() {
    Parts& p = *m_parts;
    const QString path = m_context.database.path();
    DatabaseLogin* login = &m_context.login;
    // Each import opens its own Shared connection. It reads login->password through a pointer when
    // the factory runs, so a password changed later is used.
    p.cardImports = std::make_unique<cards::CardImportRunner>(&cards::ImportCards, [path, login] {
        return db::Database::Open(path, login->password, db::OpenMode::Shared);
    });
    MainWindow& window = m_context.window;
    // The command gets the status line, the window's progress bar and a callback that forwards to
    // MainWindow::setBusy.
    p.cardImport = std::make_unique<cards::ui::CardImportCommand>(cards::ui::CardImportServices{
        *p.cardImports, *p.cardPage, m_context.prompter, m_context.status, *window.statusProgress(),
        [&window](bool busy) { window.setBusy(busy); }});
    // The card import item goes above every other menu item.
    window.addLeadingMenuAction(p.cardImport->makeAction(window.menu()));
    // Terminals a command file added show on the device page at once.
    connect(p.cardImports.get(), &cards::CardImportRunner::finished, this,
            [this](const cards::CardImportOutcome& outcome) {
                // Only a run that added terminals reloads the device list.
                if (outcome.terminalsAdded > 0) {
                    m_parts->configEditor->fillList();
                }
            });
    // On close the import is asked to stop; the destructor asks again.
    window.closeSequence().add(QStringLiteral("card import"),
                               [this] { m_parts->cardImport->stop(); });
}

void StationAssembly::buildReports() {
    Parts& p = *m_parts;
    p.records = std::make_unique<reports::RecordsRepository>(m_context.database);
    // Both report pages share one set of services, including the data folder and the program's own
    // folder.
    const reports::ui::RecordPageServices services{*p.records, *p.configs, m_context.prompter,
                                                   m_context.dataFolder,
                                                   QCoreApplication::applicationDirPath()};
    p.detailPage = new reports::ui::DetailPage(services);
    p.totalPage = new reports::ui::TotalPage(services);
    MainWindow& window = m_context.window;
    window.installPage(Page::Detail, p.detailPage);
    window.installPage(Page::Total, p.totalPage);
    reports::ui::DetailPage* detail = p.detailPage;
    reports::ui::TotalPage* total = p.totalPage;
    // Each opening refills the page's machine drop-down before the page button shows it.
    window.setPageOpening(Page::Detail, [detail] { detail->cbbMachineDropDown(); });
    window.setPageOpening(Page::Total, [total] { total->cbbMachineDropDown(); });
    // The window's own handler hides the new-record mark and the balloon.
    if (auto* newRecords = qobject_cast<QAbstractButton*>(window.newRecordButton())) {
        connect(newRecords, &QAbstractButton::clicked, this, &StationAssembly::btnNewRecClick);
    }
}

void StationAssembly::btnNewRecClick() {
    // The newest row is selected first. click() then checks the radio and runs the page's opening,
    // then ShowPage.
    m_parts->detailPage->showNewest();
    // As a click on "记录明细": fills the device box and shows the page.
    if (auto* pageButton =
            qobject_cast<QAbstractButton*>(m_context.window.pageButton(Page::Detail))) {
        pageButton->click();
    }
}

void StationAssembly::buildLink() {
    Parts& p = *m_parts;
    SettingsFile& settings = m_context.settings;
    // The sink adds its own IngestRepository on the same database.
    p.cardSink = std::make_unique<DatasetCardSink>(*p.cardDataset, m_context.database);
    p.newCards = std::make_unique<link::NewCardHandler>(*p.cardSink, m_context.status);
    p.bridge = std::make_unique<link::StationBridge>(*p.netList);
    // Record notices and new-card reports from the bridge reach onRecordNotice and onNewCard.
    connect(p.bridge.get(), &link::StationBridge::recordNotice, this,
            &StationAssembly::onRecordNotice);
    connect(p.bridge.get(), &link::StationBridge::newCard, this, &StationAssembly::onNewCard);

    // The server config takes the password as it is now. After a password change,
    // setDatabasePassword hands the servers the current one.
    p.link = std::make_unique<link::LinkService>(
        link::StationServerConfig(settings, m_context.dataFolder, m_context.database.path(),
                                  m_context.login.password),
        *p.bridge, m_context.status, p.clock);

    devices::ui::NetPage* netPage = p.netPage;
    // The selected row is read on demand through the lambda, not stored.
    p.commands = std::make_unique<link::CommandExchange>(
        *p.netList, [netPage] { return netPage->selectedRow(); }, p.keys, m_context.prompter,
        settings.cloudServer());

    p.muServerMode = p.netPage->addClosingMenuItem(QStringLiteral("服务器连接模式"));
    p.muServerMode->setObjectName(QStringLiteral("muServerMode"));
    p.muServerMode->setCheckable(true);
    connect(p.muServerMode, &QAction::triggered, this, &StationAssembly::muServerModeClick);

    MainWindow& window = m_context.window;
    // At first show the server mode setting sets the menu check. Services start only when the mode
    // is on.
    window.showSequence().add(QStringLiteral("server mode"), [this] {
        const bool on = m_context.settings.serverMode();
        m_parts->muServerMode->setChecked(on);
        if (on) {
            m_parts->link->StartServices();
        }
    });
    window.showSequence().add(QStringLiteral("network list"), [this] { refreshNetworkList(); });
    // Close steps are added in build order, so on close they run as: network entries, servers,
    // discovery, card import.
    window.closeSequence().add(QStringLiteral("network entries"),
                               [this] { m_parts->netList->ClearNetEntries(QString()); });
    window.closeSequence().add(QStringLiteral("servers"),
                               [this] { m_parts->link->StopServices(); });

    // The servers hold a connection of their own; a password change needs the file alone.
    auto wasRunning = std::make_shared<bool>(false);
    // wasRunning is shared by both lambdas. The after step restarts the servers only if the before
    // step found them running. Example: mode off at the change gives false, and the servers stay
    // stopped.
    window.setPasswordChangeSteps(
        [this, wasRunning] {
            *wasRunning = m_parts->link->isRunning();
            m_parts->link->StopServices();
            // The file is copied and swapped: no read of the detail grid may stay open.
            m_parts->detailPage->model()->suspendReading();
        },
        [this, wasRunning] {
            // Passes whatever password the login holds once the change has run.
            m_parts->link->setDatabasePassword(m_context.login.password);
            if (*wasRunning) {
                m_parts->link->StartServices();
            }
        });
}

void StationAssembly::buildUsb() {
    Parts& p = *m_parts;
    p.volumes = std::make_unique<usb::MountVolumes>();
    p.usbRepository = std::make_unique<usb::UsbRepository>(m_context.database);
    const QString path = m_context.database.path();
    DatabaseLogin* login = &m_context.login;
    // The cloud store of a run lives on the run's thread; what it reports crosses back queued.
    const usb::CloudPlatform cloud = usb::CloudPlatform::FromSettings(m_context.settings);
    // Called once per run, so each run gets a new store and new callbacks. A status report shows
    // its text and marks the new-record button. An upload error shows an OK message with an empty
    // title.
    auto cloudStore = [this, cloud]() -> std::unique_ptr<usb::CloudStore> {
        usb::CloudPlatformStore::Callbacks callbacks;
        callbacks.status = [this](const QString& info) {
            QMetaObject::invokeMethod(this, [this, info] {
                m_context.status.ShowStatus(info);
                m_context.window.showNewRecordMarker();
            });
        };
        callbacks.uploadError = [this](const QString& error) {
            QMetaObject::invokeMethod(this, [this, error] {
                m_context.prompter.showMessage({QString(), error, mb::kOk});
            });
        };
        return std::make_unique<usb::CloudPlatformStore>(cloud, std::move(callbacks));
    };
    // Same connection factory as the card imports: Shared mode, with the password read at each
    // run.
    p.diskImports = std::make_unique<usb::DiskImportRunner>(
        &usb::RunDiskImport,
        [path, login] { return db::Database::Open(path, login->password, db::OpenMode::Shared); },
        cloudStore);
    // Pictures go to "PIC" under the data folder, the same folder record pull uses.
    p.usbSession = std::make_unique<usb::UsbSession>(usb::UsbSessionServices{
        *p.volumes, *p.configs, *p.usbRepository, *p.diskImports, m_context.prompter,
        m_context.status, QDir(m_context.dataFolder).filePath(QStringLiteral("PIC"))});
    MainWindow& window = m_context.window;
    window.installPage(Page::Udisk,
                       new usb::ui::UsbPage(*p.usbSession, m_context.prompter, p.formatter));
    usb::UsbSession* session = p.usbSession.get();
    // Opening the USB page lets the session prepare it first.
    window.setPageOpening(Page::Udisk, [session] { session->openPage(); });
    // setChecked does not emit clicked, so this skips the page's opening and only checks the
    // button and shows the page.
    connect(session, &usb::UsbSession::showPageRequested, this, [this] {
        if (auto* button =
                qobject_cast<QAbstractButton*>(m_context.window.pageButton(Page::Udisk))) {
            button->setChecked(true);
        }
        m_context.window.ShowPage(Page::Udisk);
    });
    // Volume arrivals and removals go straight to the session.
    connect(p.volumes.get(), &usb::RemovableVolumes::volumeArrived, session,
            &usb::UsbSession::volumeArrived);
    connect(p.volumes.get(), &usb::RemovableVolumes::volumeRemoved, session,
            &usb::UsbSession::volumeRemoved);
}

void StationAssembly::buildOps() {
    Parts& p = *m_parts;
    // Dereferences the discovery service, so buildDiscovery must have run already.
    p.addressSender = std::make_unique<ops::DiscoveryAddressSender>(*p.discovery, m_context.status);
    p.terminalCommands = std::make_unique<ops::TerminalCommands>(ops::TerminalCommands::Services{
        *p.commands, *p.netList, *p.configs, p.clock,
        m_context.settings.terminalAccess().commandPort, p.addressSender.get()});
    p.cardTransfer = std::make_unique<ops::CardTransfer>(*p.commands, *p.cardRepository);
    new ops::ui::NetCommands(*p.netPage, *p.terminalCommands, *p.cardTransfer, m_context.prompter,
                             p.clock);
    p.videoCommands = std::make_unique<ops::VideoCommands>(*p.commands, m_context.prompter);
    // Kept in Parts because onRecordNotice offers each record's photo to it.
    p.netVideo = new ops::ui::NetVideo(*p.netPage, *p.videoCommands, m_context.prompter, p.clock);

    const SettingsFile& settings = m_context.settings;
    ops::UpgradeSettings upgrade;
    upgrade.terminal = settings.terminalAccess();
    // The cloud upgrade FTP uses the cloud server's host with its own port, user and password.
    upgrade.cloud = {settings.cloudServer().host, settings.cloudFtpPort(),
                     settings.cloudUpgradeFtpUser(), settings.cloudUpgradeFtpPassword()};
    // Not the shared temporary folder: another user could plant a module there.
    upgrade.addOnFolder = QDir(m_context.dataFolder).filePath(QStringLiteral("addons"));
    p.terminalUpgrade = std::make_unique<ops::TerminalUpgrade>(
        ops::TerminalUpgrade::Services{*p.commands, m_context.status, m_context.prompter},
        std::move(upgrade));
    new ops::ui::UpgradeCommand(*p.netPage, *p.terminalUpgrade);
    buildCameraCheck();
}

// The camera dialog behind "检测相机并访问"; its console password is asked in a password dialog of
// its own, emptied before each use so that no secret waits in it.
void StationAssembly::buildCameraCheck() {
    // A second LoginDialog with its own object name, parented to the window. The start-up dialog
    // is not reused.
    auto* password = new LoginDialog(&m_context.window);
    password->setObjectName(QStringLiteral("TfmLoginConsole"));
    auto* camera = new ops::ui::CameraCheckDialog(
        *m_parts->commands, m_context.settings.consoleAccess(), m_context.prompter,
        [password]() {
            password->passwordEdit()->clear();
            return password->askPassword(QString());
        },
        [](const QUrl& url) { QDesktopServices::openUrl(url); }, &m_context.window);
    // Placed in the net page's menu relative to the action named muGetInfo in its more menu.
    QAction* muCheckCam = m_parts->netPage->addMenuItem(
        QStringLiteral("检测相机并访问"),
        m_parts->netPage->moreMenu()->findChild<QAction*>(QStringLiteral("muGetInfo")));
    muCheckCam->setObjectName(QStringLiteral("muCheckCam"));
    connect(muCheckCam, &QAction::triggered, camera, &ops::ui::CameraCheckDialog::muCheckCamClick);
}

void StationAssembly::buildDiscovery() {
    Parts& p = *m_parts;
    // Parented to the assembly, so Qt deletes it after the destructor body has stopped its
    // threads.
    p.discovery = new link::DiscoveryService(this);
    p.discovery->setObjectName(QStringLiteral("discovery"));
    connect(p.discovery, &link::DiscoveryService::status, &m_context.status,
            &StatusLine::ShowStatus);
    connect(p.discovery, &link::DiscoveryService::deviceFound, this,
            &StationAssembly::WMDeviceFound);
    connect(p.discovery, &link::DiscoveryService::addressChanged, this,
            &StationAssembly::WMAddressChanged);

    // Drawn by the skin alone; the tip and the accessible name stand in for a caption.
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("btEtherNet"));
    station::ui::SetSkinElement(button, QStringLiteral("btn.find.ethernet"));
    button->setToolTip(QStringLiteral("查找设备"));
    button->setAccessibleName(QStringLiteral("查找设备"));
    p.netPage->addButton(button);
    connect(button, &QPushButton::clicked, this, &StationAssembly::btEtherNetClick);

    // After the entries and the servers; a worker blocked in its receive is not waited for.
    m_context.window.closeSequence().add(QStringLiteral("discovery"),
                                         [this] { m_parts->discovery->StopDiscoveryThreads(); });
}

void StationAssembly::btEtherNetClick() {
    // StartDiscovery returns a log. It is shown one entry per line only when Ctrl is held at the
    // click.
    const QStringList log = m_parts->discovery->StartDiscovery();
    if (m_parts->keys.ctrlHeld()) {
        MessageBoxAuto(m_context.prompter, log.join(QLatin1Char('\n')));
    }
}

void StationAssembly::WMDeviceFound(const QString& machine, const QString& ip,
                                    const QString& adapterName) {
    // A null return means no matching entry, so there is nothing to mark.
    if (devices::THDInfo* entry = m_parts->netList->MarkDeviceSeen(machine, ip, adapterName)) {
        entry->found = true;
    }
}

void StationAssembly::WMAddressChanged(const QString& ip) {
    // Shown through MessageBoxAuto with the new address appended.
    MessageBoxAuto(m_context.prompter, QStringLiteral("IP地址修改成功！") + ip);
}

void StationAssembly::buildRecordPull() {
    Parts& p = *m_parts;
    devices::ui::NetPage* netPage = p.netPage;
    // Besides the list, selected row, prompter and clock, the services include an environment
    // built at each pull, forwarders to the notice and card handlers, and an add-terminal step.
    // The last member keeps its default.
    link::ui::RecordPullServices services{
        *p.netList,
        [netPage] { return netPage->selectedRow(); },
        m_context.prompter,
        p.clock,
        [this] {
            // Built at each call, so the settings, folder and password are current.
            return link::PullEnvironment{m_context.settings.terminalAccess(),
                                         QDir(m_context.dataFolder).filePath(QStringLiteral("PIC")),
                                         m_context.database.path(), m_context.login.password};
        },
        [this](const QString& text) { onRecordNotice(text); },
        [this](const QString& text) { onNewCard(text); },
        [this](const QString& machine, const QString& ipAddr) {
            // As a click on rbConfig, then on btAdd.
            if (auto* button =
                    qobject_cast<QAbstractButton*>(m_context.window.pageButton(Page::Config))) {
                button->click();
            }
            // The click has already shown the Config page when startAdding runs.
            m_parts->configPage->startAdding(machine, ipAddr);
        },
        {}};
    p.recordPull = std::make_unique<link::ui::RecordPullCommand>(services, &m_context.window);
    p.netPage->addButton(p.recordPull->makeButton());
}

// A database error is shown to the operator instead of leaving the slot.
void StationAssembly::refreshNetworkList() {
    try {
        m_parts->netList->refresh(*m_parts->configs);
    } catch (const db::DbError& error) {
        m_context.prompter.showError(error.text());
    }
}

// The setting is saved first, so the first-show step of the next start follows this choice.
void StationAssembly::muServerModeClick(bool checked) {
    m_context.settings.setServerMode(checked);
    if (checked) {
        m_parts->link->StartServices();
    } else {
        m_parts->link->StopServices();
    }
}

// One notice updates four places: the status line, the marker on the new-record button, a balloon
// (skipped while one is showing) and the photo offer on the video side.
void StationAssembly::onRecordNotice(const QString& messageText) {
    link::ShowRecordNotice(m_context.status, messageText);
    m_context.window.showNewRecordMarker();
    m_context.window.showNewRecordBalloon(QStringLiteral("有新记录了，点击查看。"));
    m_parts->netVideo->offerRecordPhoto(messageText);
}

void StationAssembly::onNewCard(const QString& messageText) {
    // The balloon appears only when the handler reports success and the card page is not already
    // showing. It points at the card page's button.
    if (m_parts->newCards->HandleNewCard(messageText) &&
        !m_context.window.isPageShowing(Page::CardInfo)) {
        m_context.window.ShowBalloon(m_context.window.pageButton(Page::CardInfo),
                                     QStringLiteral("有新卡片，点击授权。"),
                                     QStringLiteral("添加卡片"));
    }
}

}  // namespace station::ui
