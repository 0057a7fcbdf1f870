/*
 * A fixed-size upgrade dialog: an editable package name filled with the known choices, a checkable
 * list of add-ons, and a status bar the caller writes to. Clicking the upgrade button runs
 * m_onUpdate while the dialog stays open, and its result then accepts or rejects the dialog. While
 * that call runs, m_running makes a second click do nothing and turns reject() into a call to
 * m_onCancel, so closing the window or pressing cancel asks for a cancel instead of closing.
 */
#include "ops/ui/HDUpdateDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QVBoxLayout>

#include "ops/UpgradeTexts.h"

namespace station::ops::ui {

HDUpdateDialog::HDUpdateDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfmHDUpdate"));
    setWindowTitle(QStringLiteral("设备升级"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_grp1 = new QGroupBox(QStringLiteral("升级项目"), this);
    m_grp1->setObjectName(QStringLiteral("grp1"));
    m_lbAppName = new QLabel(QStringLiteral("主程序类型及名称："), m_grp1);
    m_lbAppName->setObjectName(QStringLiteral("lbAppName"));
    m_cbbAppName = new QComboBox(m_grp1);
    m_cbbAppName->setObjectName(QStringLiteral("cbbAppName"));
    // Editable, so a name that is not among the choices can be typed; packageName() trims it.
    m_cbbAppName->setEditable(true);
    m_cbbAppName->addItems(UpgradePackageChoices());
    m_lblAppendApp = new QLabel(QStringLiteral("附属程序列表："), m_grp1);
    m_lblAppendApp->setObjectName(QStringLiteral("lblAppendApp"));
    m_lstAppendApp = new QListWidget(m_grp1);
    m_lstAppendApp->setObjectName(QStringLiteral("lstAppendApp"));
    m_lstAppendApp->setToolTip(AddOnHint());
    for (const QString& caption : AddOnCaptions()) {
        auto* item = new QListWidgetItem(caption, m_lstAppendApp);
        // The items can be ticked but not selected.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // The height holds exactly four rows, one per add-on caption, plus the frame on both sides and
    // a small margin.
    m_lstAppendApp->setFixedHeight(m_lstAppendApp->sizeHintForRow(0) * 4 +
                                   2 * m_lstAppendApp->frameWidth() + 4);
    m_lbAppName->setBuddy(m_cbbAppName);
    m_lblAppendApp->setBuddy(m_lstAppendApp);

    auto* grid = new QGridLayout(m_grp1);
    grid->addWidget(m_lbAppName, 0, 0);
    grid->addWidget(m_cbbAppName, 0, 1);
    grid->addWidget(m_lblAppendApp, 1, 0, Qt::AlignTop);
    grid->addWidget(m_lstAppendApp, 1, 1);

    m_btnUpdate = new QPushButton(QStringLiteral("升级"), this);
    m_btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    m_btnUpdate->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_statusBar1 = new QStatusBar(this);
    m_statusBar1->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar1->setSizeGripEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnUpdate);
    buttons->addWidget(m_btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grp1);
    layout->addLayout(buttons);
    layout->addWidget(m_statusBar1);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed dialog border

    connect(m_btnUpdate, &QPushButton::clicked, this, &HDUpdateDialog::btnUpdateClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString HDUpdateDialog::packageName() const {
    return m_cbbAppName->currentText().trimmed();
}

void HDUpdateDialog::setPackageName(const QString& name) {
    m_cbbAppName->setEditText(name);
}

QList<int> HDUpdateDialog::tickedAddOns() const {
    QList<int> ticked;
    // Indices come in caption order, the order AddOnFileName maps to file names: ticking the first
    // and third gives {0, 2}.
    for (int i = 0; i < m_lstAppendApp->count(); ++i) {
        if (m_lstAppendApp->item(i)->checkState() == Qt::Checked) {
            ticked << i;
        }
    }
    return ticked;
}

void HDUpdateDialog::setStatusText(const QString& text) {
    m_statusBar1->showMessage(text);
}

QString HDUpdateDialog::statusText() const {
    return m_statusBar1->currentMessage();
}

void HDUpdateDialog::btnUpdateClick() {
    // m_onUpdate keeps the window served, so a second click can arrive while it runs; the flag
    // turns it away.
    if (m_running) {
        return;
    }
    m_running = true;
    // The window is served during the attempt: no second start; 取消 stays for a cancel.
    m_btnUpdate->setEnabled(false);
    bool ran = true;
    {
        // The guard re-enables the button and clears m_running when the block ends, even on an
        // exception, and before accept or reject run.
        const auto restore = qScopeGuard([this] {
            m_btnUpdate->setEnabled(true);
            m_running = false;
        });
        if (m_onUpdate) {
            // Without a callback, the attempt counts as run and the dialog is accepted.
            ran = m_onUpdate();
        }
    }
    if (ran) {
        accept();
    } else {
        // Calls the base class directly; the override would have the same effect now that
        // m_running is false.
        QDialog::reject();
    }
}

void HDUpdateDialog::reject() {
    // While an attempt runs, Esc, the close button and cancel leave the dialog open and only call
    // m_onCancel, if it is set.
    if (!m_running) {
        QDialog::reject();
    } else if (m_onCancel) {
        m_onCancel();
    }
}

}  // namespace station::ops::ui
