// The main window as the station assembles it, for the tests of the whole window.
#pragma once

#include <QApplication>
#include <memory>

#include "app/LoginGate.h"
#include "app/ui/MainWindow.h"
#include "app/ui/StationAssembly.h"
#include "common/SettingsFile.h"
#include "common/SkinPackage.h"
#include "common/StatusLine.h"
#include "db/Database.h"
#include "support/ProgramRun.h"
#include "support/TempDataDir.h"

namespace station::test {

// The window and its assembly over a data folder and database its owner keeps; the owner builds
// them first (a base class listed before this one), so the window sees what they hold. The
// station's servers get a free loopback port.
struct AssembledWindow {
    AssembledWindow(const TempDataDir& dir, db::Database& database, Prompter& prompter,
                    bool serverMode = false)
        : settings(dir.filePath(QStringLiteral("tripstation.ini"))), port(FreePort()) {
        settings.setValue(QStringLiteral("Net/ServerPort"), port);
        settings.setValue(QStringLiteral("Net/FtpPort"), FreePort());
        settings.setServerMode(serverMode);
        login = DatabaseLogin{dir.databasePath(), QString()};
        window = std::make_unique<ui::MainWindow>(
            ui::MainWindowServices{database, login, settings, status, prompter});
        assembly = std::make_unique<ui::StationAssembly>(ui::StationAssembly::Context{
            *window, database, login, settings, status, prompter, dir.path()});
    }
    ~AssembledWindow() {
        window.reset();
        assembly.reset();
    }
    AssembledWindow(const AssembledWindow&) = delete;
    AssembledWindow& operator=(const AssembledWindow&) = delete;

    SettingsFile settings;
    StatusLine status;
    DatabaseLogin login;
    quint16 port = 0;
    std::unique_ptr<ui::MainWindow> window;
    std::unique_ptr<ui::StationAssembly> assembly;
};

// As the program runs: with the built skin package's style sheet. False when it does not load.
inline bool ApplyBuiltSkin(SkinPackage& skin) {
    if (!skin.load(QStringLiteral(STATION_BINARY_DIR "/Ravlin.mlx"))) {
        return false;
    }
    qApp->setStyleSheet(skin.styleSheet());
    return true;
}

}  // namespace station::test
