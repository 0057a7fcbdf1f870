#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "link/RecordPull.h"

class QProgressDialog;
class QPushButton;
class QWidget;

namespace station {
class Clock;
class Prompter;
}  // namespace station
namespace station::devices {
class NetDeviceList;
struct THDInfo;
}  // namespace station::devices

namespace station::link::ui {

struct RecordPullServices {
    devices::NetDeviceList& list;
    std::function<int()> selectedRow;  // the network list's current row, 0 the title
    Prompter& prompter;
    const Clock& clock;
    // Read at every pull: the password or the settings may have changed meanwhile.
    std::function<PullEnvironment()> environment;
    // Main-thread handlers of what a pull hands over.
    std::function<void(const QString& messageText)> recordNotice;
    std::function<void(const QString& messageText)> newCard;
    // Opens the configuration page, adding a device with this machine code and address.
    std::function<void(const QString& machine, const QString& ipAddr)> registerTerminal;
    PullTimings timings;
};

// btCapture "读取记录" on the network page: the questions, the foreground pull with its progress
// dialog, and the start and stop of a terminal's background reader. Main thread.
class RecordPullCommand : public QObject {
    Q_OBJECT
public:
    // Progress dialogs are centred on `dialogParent`.
    RecordPullCommand(RecordPullServices services, QWidget* dialogParent,
                      QObject* parent = nullptr);
    ~RecordPullCommand() override;

    // A new button wired to btCaptureClick; the caller places it and takes ownership.
    QPushButton* makeButton();
    // The progress dialog while a foreground pull runs, else nullptr.
    QProgressDialog* progressDialog() const { return m_progress; }
    bool isBusy() const { return m_busy; }

    void btCaptureClick();

signals:
    // A foreground pull shows its progress dialog.
    void pullStarted();

private:
    void PullRecords(const devices::THDInfo& entry);
    void startBackgroundReader(devices::THDInfo& entry);
    PullHooks hooks(const QString& machine);

    RecordPullServices m_services;
    QWidget* m_dialogParent;
    QProgressDialog* m_progress = nullptr;  // while a foreground pull runs
    bool m_busy = false;
};

}  // namespace station::link::ui
