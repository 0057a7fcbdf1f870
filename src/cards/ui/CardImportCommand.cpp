/*
 * Drives the card import from its menu entry to its outcome. I1Click asks for a file and starts
 * the runner, then marks the window busy and shows the status bar as a busy indicator. The
 * runner's progress signal scales each count onto the bar. Its finished signal hides the bar and
 * refills the find list with any table names, then shows the error, or refreshes the card page and
 * reports how many cards were added. stop() sets m_stopping before cancelling and waiting, so a
 * late finish touches no widget.
 */
#include "cards/ui/CardImportCommand.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QProgressBar>
#include <algorithm>

#include "cards/CardImport.h"
#include "cards/CardImportRunner.h"
#include "cards/CardImportTexts.h"
#include "cards/ui/CardPage.h"
#include "common/Prompter.h"
#include "common/StatusLine.h"

namespace station::cards::ui {

namespace {
// The bar's resolution: progress maps onto 0..1000 whatever the record counts are, so the bar's
// int range holds them.
constexpr int kBarSteps = 1000;
}  // namespace

CardImportCommand::CardImportCommand(CardImportServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    connect(&m_services.runner, &CardImportRunner::progress, this, &CardImportCommand::onProgress);
    connect(&m_services.runner, &CardImportRunner::finished, this, &CardImportCommand::onFinished);
    m_services.progressBar.setRange(0, kBarSteps);
    m_services.progressBar.hide();
}

CardImportCommand::~CardImportCommand() = default;

QStringList CardImportCommand::DialogFilters() {
    return {QStringLiteral("All Files(*.db;*.mdb;*.cmd;*.xls;*.xlsx)"),
            QStringLiteral("Brumo sqlite3(*.db)"),
            QStringLiteral("Vado Access(*.mdb)"),
            QStringLiteral("Import CMD file(*.cmd)"),
            QStringLiteral("Excel 8.0(*.xls)"),
            QStringLiteral("Excel 2007(*.xlsx)")};
}

QAction* CardImportCommand::makeAction(QObject* parent) {
    auto* action = new QAction(QStringLiteral("导入车辆档案(&I)"), parent);
    action->setObjectName(QStringLiteral("I1"));
    connect(action, &QAction::triggered, this, &CardImportCommand::I1Click);
    return action;
}

bool CardImportCommand::isRunning() const {
    return m_services.runner.isRunning();
}

void CardImportCommand::I1Click() {
    if (isRunning()) {
        return;  // one import at a time
    }
    const QString path =
        m_services.prompter.askOpenFileName(QStringLiteral("导入数据"), DialogFilters());
    // When the runner refuses to start, nothing is marked busy and the bar stays hidden.
    if (path.isEmpty() || !m_services.runner.start(path)) {
        return;
    }
    // A stop() before leaves the flag set; cleared so this import's end is shown.
    m_stopping = false;
    if (m_services.setBusy) {
        m_services.setBusy(true);
    }
    QProgressBar& bar = m_services.progressBar;
    bar.setRange(0, 0);  // busy until the first progress tells the whole
    bar.show();
    m_services.status.ShowStatus(QStringLiteral("正在导入车辆档案：") + QFileInfo(path).fileName());
}

void CardImportCommand::onProgress(qint64 done, qint64 total) {
    QProgressBar& bar = m_services.progressBar;
    // An unknown total turns the bar into a busy indicator and avoids dividing by zero.
    if (total <= 0) {
        bar.setRange(0, 0);
        return;
    }
    bar.setRange(0, kBarSteps);
    // For example done 3 of 7 gives 3*1000/7 = 428; the clamp keeps done beyond total at 1000.
    bar.setValue(int(std::clamp<qint64>(done * kBarSteps / total, 0, kBarSteps)));
}

void CardImportCommand::onFinished(const CardImportOutcome& outcome, bool cancelled) {
    if (m_stopping) {
        return;  // the window is closing, its widgets may be gone already
    }
    m_services.progressBar.hide();
    if (m_services.setBusy) {
        m_services.setBusy(false);
    }
    // The names were read before the rows, so a failure in a row still leaves them listed.
    if (!outcome.tableNames.isEmpty()) {
        fillFindList(outcome.tableNames);
    }
    if (cancelled) {
        m_services.status.ShowStatus(QString());
        return;
    }
    if (!outcome.error.isEmpty()) {
        m_services.status.ShowStatus(QString());
        m_services.prompter.showError(outcome.error);
        return;
    }
    // Reads the cards anew so the imported ones appear; the count is shown even when that refresh
    // is refused.
    m_services.page.DBNavigator1Click(RecordNavigator::Button::Refresh);
    const QString text = CardsImportedText(outcome.added);
    m_services.status.ShowStatus(text);
    MessageBoxAuto(m_services.prompter, text);
}

void CardImportCommand::fillFindList(const QStringList& tableNames) {
    // The list changes, the search text stays as typed.
    QComboBox* box = m_services.page.findBox();
    const QString text = box->currentText();
    box->clear();
    box->addItems(tableNames);
    // With no item selected, the restored text reaches the dataset as the search text through
    // editTextChanged.
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

void CardImportCommand::stop() {
    // Set before cancelling, so onFinished returns early whenever the finished signal arrives.
    m_stopping = true;
    m_services.runner.cancel();
    m_services.runner.waitForFinished();
}

}  // namespace station::cards::ui
