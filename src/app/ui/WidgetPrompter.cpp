#include "app/ui/WidgetPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace station::ui {

namespace {

QMessageBox::Icon IconFor(unsigned flags) {
    switch (flags & mb::kIconMask) {
        case mb::kIconError:
            return QMessageBox::Critical;
        case mb::kIconQuestion:
            return QMessageBox::Question;
        case mb::kIconWarning:
            return QMessageBox::Warning;
        case mb::kIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

struct ButtonChoice {
    QMessageBox::StandardButton button;
    int answer;
};

QList<ButtonChoice> ButtonsFor(unsigned flags) {
    switch (flags & mb::kButtonMask) {
        case mb::kOkCancel:
            return {{QMessageBox::Ok, mb::kIdOk}, {QMessageBox::Cancel, mb::kIdCancel}};
        case mb::kYesNoCancel:
            return {{QMessageBox::Yes, mb::kIdYes},
                    {QMessageBox::No, mb::kIdNo},
                    {QMessageBox::Cancel, mb::kIdCancel}};
        case mb::kYesNo:
            return {{QMessageBox::Yes, mb::kIdYes}, {QMessageBox::No, mb::kIdNo}};
        default:
            return {{QMessageBox::Ok, mb::kIdOk}};
    }
}

}  // namespace

int WidgetPrompter::showMessage(const MessageBoxRequest& request) {
    QMessageBox box(IconFor(request.flags), request.caption, request.text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    const QList<ButtonChoice> choices = ButtonsFor(request.flags);
    QMessageBox::StandardButtons buttons;
    for (const ButtonChoice& choice : choices) {
        buttons |= choice.button;
    }
    box.setStandardButtons(buttons);
    const auto pressed = QMessageBox::StandardButton(box.exec());
    for (const ButtonChoice& choice : choices) {
        if (choice.button == pressed) {
            return choice.answer;
        }
    }
    // Closed by Escape or the window frame: the box's cancel answer.
    return (request.flags & mb::kButtonMask) == mb::kYesNo ? mb::kIdNo : mb::kIdCancel;
}

void WidgetPrompter::showError(const QString& text) {
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("运输车记数系统"), text);
}

QString WidgetPrompter::askSaveFileName(const QString& caption, const QStringList& filters,
                                        QString* selectedFilter) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, QString(),
                                        filters.join(QStringLiteral(";;")), selectedFilter,
                                        QFileDialog::DontConfirmOverwrite);
}

QString WidgetPrompter::askOpenFileName(const QString& caption, const QStringList& filters) {
    // The dialog splits a filter's patterns at blanks only; "(*.db;*.mdb)" would match nothing.
    QStringList patterns;
    static const QRegularExpression kSemicolonInPatterns(QStringLiteral(";(?=[^(]*\\)$)"));
    for (QString filter : filters) {
        patterns << filter.replace(kSemicolonInPatterns, QStringLiteral(" "));
    }
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, QString(),
                                        patterns.join(QStringLiteral(";;")));
}

std::optional<QString> WidgetPrompter::askText(const QString& caption, const QString& prompt,
                                               const QString& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                               QLineEdit::Normal, initial, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return text;
}

}  // namespace station::ui
