/*
 * Builds the export-options dialog: a group of check boxes, each followed by a wrapped grey note,
 * two of them paired with a day-count spin box, and OK and Cancel buttons wired to accept and
 * reject. The widgets keep their state between showings because the caller keeps one instance.
 * options() reads all seven controls into one ExportOptions value when asked, which UsbPage does
 * only after the dialog is accepted.
 */
#include "usb/ui/ExportSetDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

namespace station::usb::ui {

namespace {

// The object name lets findChild and style sheets reach each control by name.
QCheckBox* Check(QWidget* parent, const char* name, const QString& caption, bool on) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(on);
    return box;
}

QLabel* Note(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setEnabled(false);  // the grey of a note
    return label;
}

// The range is set before the value, so a value outside QSpinBox's default 0 to 99 range is not
// clamped before the real range applies.
QSpinBox* Number(QWidget* parent, const char* name, int value, int minimum, int maximum) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

}  // namespace

ExportSetDialog::ExportSetDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfmExportSet"));
    setWindowTitle(QStringLiteral("U盘导出设置"));
    auto* group = new QGroupBox(QStringLiteral("导出选项"), this);
    group->setObjectName(QStringLiteral("gbOptions"));
    m_chkCheckUDisk = Check(group, "chkCheckUDisk", QStringLiteral("格式化U盘"), false);
    m_chkParam = Check(group, "chkParam", QStringLiteral("导出参数"), true);
    m_chkCard = Check(group, "chkCard", QStringLiteral("导出车辆档案"), true);
    m_chkMaxDays = Check(group, "chkMaxDays", QStringLiteral("最大获取天数："), false);
    m_etFromMax = Number(group, "etFromMax", 15, 0, 365);
    m_chkMinDays = Check(group, "chkMinDays", QStringLiteral("最小获取天数："), false);
    // The minimum-days box is bounded only by the int range, so any whole number, negative ones
    // included, reaches ExportOptions unchanged.
    m_etFromMin = Number(group, "etFromMin", 1, std::numeric_limits<int>::min(),
                         std::numeric_limits<int>::max());

    auto* grid = new QGridLayout(group);
    int row = 0;
    // Each call fills two grid rows: the check box, plus its spin box in column 1 when one is
    // given, then the note spanning both columns. row advances by 2, so the five calls fill rows 0
    // to 9.
    auto add = [&](QCheckBox* check, QSpinBox* number, const QString& note) {
        grid->addWidget(check, row, 0);
        if (number) {
            grid->addWidget(number, row, 1);
        }
        grid->addWidget(Note(group, note), row + 1, 0, 1, 2);
        row += 2;
    };
    add(m_chkCheckUDisk, nullptr, QStringLiteral("导出前格式化U盘防止U盘错误影响数据导入导出。"));
    add(m_chkParam, nullptr, QStringLiteral("设备地址、刷卡间隔、早班、晚班。"));
    add(m_chkCard, nullptr, QStringLiteral("卡片资料。"));
    add(m_chkMaxDays, m_etFromMax, QStringLiteral("*在指定天数前的数据，即使未取过也不再获取。"));
    add(m_chkMinDays, m_etFromMin, QStringLiteral("*即使已经取过的数据，再次插入U盘也会获取。"));

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    // OK is the default button, so Enter accepts; neither button reads the options, the caller
    // does that after the dialog ends.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
}

// Reads the widgets' state on every call with nothing cached, so the result is whatever the
// operator left in the dialog, even after a cancel.
ExportOptions ExportSetDialog::options() const {
    ExportOptions options;
    options.formatDisk = m_chkCheckUDisk->isChecked();
    options.params = m_chkParam->isChecked();
    options.cards = m_chkCard->isChecked();
    options.maxDays = m_chkMaxDays->isChecked();
    options.fromMax = m_etFromMax->value();
    options.minDays = m_chkMinDays->isChecked();
    options.fromMin = m_etFromMin->value();
    return options;
}

}  // namespace station::usb::ui
