// Composition root: parses the command line, passes the two start-up gates, builds the
// services and the main window and wires them.
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>

#include <cstdio>

#include "app/CommandLine.h"
#include "app/ConsoleStation.h"
#include "app/DiscoverCommand.h"
#include "app/ImportCardsCommand.h"
#include "app/ImportDiskCommand.h"
#include "app/LoginGate.h"
#include "app/ScreenCheck.h"
#include "app/ServeCommand.h"
#include "app/SingleInstance.h"
#include "app/UnixSignalWatcher.h"
#include "app/ui/LoginDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/StationAssembly.h"
#include "app/ui/StationShutdown.h"
#include "app/ui/WidgetPrompter.h"
#include "common/DataFolder.h"
#include "common/SettingsFile.h"
#include "common/SkinPackage.h"
#include "common/StatusLine.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/StationSchema.h"
#include "reports/ReportCommand.h"

namespace {

QStringList RawArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

void Print(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// A modal box on a platform without a screen would wait for ever for an answer nobody can give.
bool HasVisibleScreen() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The end of a start that found a station running on its data folder: a window station has
// been asked to raise its window; one without a window is named, since nothing else would show.
int EndBesideRunningStation(const station::SingleInstance& instance, const QString& dataFolder,
                            station::Prompter& prompter) {
    using station::SingleInstance;
    if (instance.found() != SingleInstance::Found::Headless) {
        return 0;
    }
    const QString text = QStringLiteral(
                             "此数据文件夹的工作站正以无窗口方式运行（tripstation serve），"
                             "不能再打开窗口：%1")
                             .arg(QDir::toNativeSeparators(dataFolder));
    Print(stderr, text + QStringLiteral("\n"));
    if (HasVisibleScreen()) {
        station::MessageBoxAuto(prompter, text, 0);
    }
    return 1;
}

// `tripstation report`: the database is opened only when the report needs it.
int RunReportCommand(const station::reports::ReportRequest& request, const QString& dataDir) {
    using station::ConsoleStation;
    ConsoleStation station(QStringLiteral("report"), ConsoleStation::Use::Report);
    return station::reports::RunReport(request, [&station, &dataDir]() -> station::db::Database* {
        if (!station.resolveDataFolder(dataDir) || !station.openDatabase()) {
            return nullptr;
        }
        return &station.database();
    });
}

}  // namespace

int main(int argc, char** argv) {
    using namespace station;
    const CommandLine commandLine = ParseCommandLine(RawArguments(argc, argv));
    switch (commandLine.action) {
        case CommandLine::Action::ShowHelp:
            Print(stdout, commandLine.help);
            return 0;
        case CommandLine::Action::ShowVersion:
            Print(stdout, QStringLiteral("tripstation %1\n").arg(VersionText()));
            return 0;
        case CommandLine::Action::Invalid:
            Print(stderr, commandLine.error +
                              QStringLiteral("\n(tripstation --help, or tripstation COMMAND "
                                             "--help, shows the usage)\n"));
            return 1;
        case CommandLine::Action::Serve: {
            QCoreApplication application(argc, argv);
            return RunServe(commandLine.dataDir);
        }
        case CommandLine::Action::Discover: {
            // Needs neither the data folder nor the database: --data-dir is ignored.
            QCoreApplication application(argc, argv);
            return RunDiscover(commandLine.discoverTimeoutMs);
        }
        case CommandLine::Action::ImportDisk: {
            // Photos are stamped with text, which needs a GUI application; no display is needed.
            if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
            }
            QGuiApplication application(argc, argv);
            return RunImportDisk(commandLine.diskImport, commandLine.dataDir);
        }
        case CommandLine::Action::ImportCards: {
            QCoreApplication application(argc, argv);
            return RunImportCards(commandLine.cardFile, commandLine.dataDir);
        }
        case CommandLine::Action::Report: {
            // PDF output lays out text, which needs a GUI application; no display is needed.
            if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
            }
            QGuiApplication application(argc, argv);
            return RunReportCommand(commandLine.report, commandLine.dataDir);
        }
        case CommandLine::Action::RunWindow:
            break;
    }

    // The page window's browser: its renderer refuses to start as root inside its sandbox; a
    // normal user keeps the sandbox. Contexts are shared before the application exists.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);  // no title yet: the gates come first
    // Qt's own buttons, file dialogs, calendars and the page window's browser pages speak the
    // operators' language whatever the desktop's locale is.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        application.installTranslator(&qtTexts);
    }
    const QString dataFolder =
        ResolveDataFolder(commandLine.dataDir, QCoreApplication::applicationDirPath());
    if (dataFolder.isEmpty()) {
        Print(stderr, QStringLiteral("cannot create the data folder\n"));
        return 1;
    }

    ui::WidgetPrompter prompter;
    SingleInstance instance(dataFolder);
    if (!instance.CheckSingleInstance()) {
        return EndBesideRunningStation(instance, dataFolder, prompter);
    }

    DatabaseLogin login{DatabaseFilePath(dataFolder), QString()};
    {
        ui::LoginDialog privatePrompt;  // not the window's own login dialog
        PromptWhileAlone prompt(instance, privatePrompt);
        if (!OpenDatabaseWithLogin(login, prompt, prompter)) {
            // Another start may have passed its gates while this one waited at the prompt.
            return instance.found() == SingleInstance::Found::None
                       ? 0
                       : EndBesideRunningStation(instance, dataFolder, prompter);
        }
    }
    QApplication::setApplicationDisplayName(QStringLiteral("运输车记数系统"));
    // Both gates passed: from now on a later start finds this one, also during the set-up.
    instance.listen(SingleInstance::Role::Window);

    std::unique_ptr<db::Database> database;
    try {
        database = db::Database::Open(login.path, login.password, db::OpenMode::Exclusive);
        db::UpgradeStationTables(*database);
    } catch (const db::DbError& error) {
        prompter.showError(error.text());
        return 1;
    }

    SettingsFile settings(SettingsFilePath(dataFolder));
    StatusLine status;
    SkinPackage skin;
    if (skin.load(SkinPackage::DefaultPath(QCoreApplication::applicationDirPath()))) {
        application.setStyleSheet(skin.styleSheet());
    } else {
        status.PostStatus(skin.note());
    }

    // The pages the window owns refer to the assembly's parts, so the window goes first.
    auto windowOwner = std::make_unique<ui::MainWindow>(
        ui::MainWindowServices{*database, login, settings, status, prompter});
    ui::MainWindow& window = *windowOwner;
    std::unique_ptr<ui::StationAssembly> assembly;
    try {
        assembly = std::make_unique<ui::StationAssembly>(ui::StationAssembly::Context{
            window, *database, login, settings, status, prompter, dataFolder});
    } catch (const db::DbError& error) {
        prompter.showError(error.text());
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window,
                     &ui::MainWindow::bringToFront);
    UnixSignalWatcher signalWatcher;
    ui::StationShutdown shutdown(window);
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &shutdown,
                     &ui::StationShutdown::request);

    CheckScreenDpi(prompter, window.screen());
    window.show();
    instance.windowReady();
    const int exitCode = shutdown.runEventLoop();
    windowOwner.reset();
    assembly.reset();
    return exitCode;
}
