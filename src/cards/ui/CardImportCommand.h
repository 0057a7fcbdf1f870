#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class QProgressBar;

namespace station {
class Prompter;
class StatusLine;
}  // namespace station

namespace station::cards {
class CardImportRunner;
struct CardImportOutcome;
}  // namespace station::cards

namespace station::cards::ui {

class CardPage;

// What the card import works with; everything outlives the command.
struct CardImportServices {
    CardImportRunner& runner;
    CardPage& page;
    Prompter& prompter;
    StatusLine& status;
    // The status line's bar; shown while an import runs.
    QProgressBar& progressBar;
    // Called with true when an import starts and false when it ends: the window's pages and its
    // menu take no input meanwhile.
    std::function<void(bool busy)> setBusy;
};

// I1 "导入车辆档案(&I)": asks for a file, runs its import on the runner's thread with the
// progress in the status line, and shows the outcome on the card page. Main thread.
class CardImportCommand : public QObject {
    Q_OBJECT
public:
    explicit CardImportCommand(CardImportServices services, QObject* parent = nullptr);
    ~CardImportCommand() override;

    // The open dialog's filters: the first takes every kind the import reads.
    static QStringList DialogFilters();

    // A new menu entry wired to I1Click; the caller places it and takes ownership.
    QAction* makeAction(QObject* parent);
    bool isRunning() const;

    void I1Click();
    // For the window's closing: a running import is asked to stop and waited for; nothing of its
    // end is shown and no widget is touched, so it may run while the window is being destroyed.
    void stop();

private:
    void onProgress(qint64 done, qint64 total);
    void onFinished(const CardImportOutcome& outcome, bool cancelled);
    void fillFindList(const QStringList& tableNames);

    CardImportServices m_services;
    bool m_stopping = false;
};

}  // namespace station::cards::ui
