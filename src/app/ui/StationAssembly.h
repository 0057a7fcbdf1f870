#pragma once

#include <QObject>
#include <memory>

namespace station {
class Prompter;
class SettingsFile;
class StatusLine;
struct DatabaseLogin;
namespace db {
class Database;
}
}  // namespace station

namespace station::ui {

class MainWindow;

// Builds the subsystems behind the main window's pages, puts the pages in place and adds their
// set-up, show and close steps. Lives as long as the window; created after it.
class StationAssembly : public QObject {
    Q_OBJECT
public:
    struct Context {
        MainWindow& window;
        db::Database& database;
        DatabaseLogin& login;
        SettingsFile& settings;
        StatusLine& status;
        Prompter& prompter;
        QString dataFolder;
    };

    // Throws db::DbError when the set-up cannot read the tables.
    explicit StationAssembly(const Context& context, QObject* parent = nullptr);
    ~StationAssembly() override;

private:
    struct Parts;
    void buildDevices();
    void buildCards();
    void buildLink();
    void buildReports();
    void buildUsb();
    void buildDiscovery();
    void buildOps();
    void buildCameraCheck();
    void buildRecordPull();
    void buildCardImport();
    void btnNewRecClick();
    void onRecordNotice(const QString& messageText);
    void onNewCard(const QString& messageText);
    void muServerModeClick(bool checked);
    void refreshNetworkList();
    void btEtherNetClick();
    void WMDeviceFound(const QString& machine, const QString& ip, const QString& adapterName);
    void WMAddressChanged(const QString& ip);

    Context m_context;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace station::ui
