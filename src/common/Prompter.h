#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace station {

// Message box flags and answers, in the classic numbering that callers pass around.
namespace mb {
inline constexpr unsigned kOk = 0x0;
inline constexpr unsigned kOkCancel = 0x1;
inline constexpr unsigned kYesNoCancel = 0x3;
inline constexpr unsigned kYesNo = 0x4;
inline constexpr unsigned kButtonMask = 0xF;
inline constexpr unsigned kIconError = 0x10;
inline constexpr unsigned kIconQuestion = 0x20;
inline constexpr unsigned kIconWarning = 0x30;
inline constexpr unsigned kIconInformation = 0x40;
inline constexpr unsigned kIconMask = 0xF0;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
}  // namespace mb

struct MessageBoxRequest {
    QString caption;
    QString text;
    unsigned flags = 0;  // buttons | icon, as in namespace mb
};

// Every question and notice to the operator goes through this seam, so logic never opens a
// dialog itself and tests answer from a script.
class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows a modal message box; returns the answer (mb::kIdOk, mb::kIdYes, ...).
    virtual int showMessage(const MessageBoxRequest& request) = 0;
    // The application's general error box, carrying an error's text.
    virtual void showError(const QString& text) = 0;
    // A save-file dialog without an overwrite question. `filters` are dialog filters such as
    // "Excel 8.0(*.xls)"; the chosen one is written to `selectedFilter`. Empty when cancelled.
    virtual QString askSaveFileName(const QString& caption, const QStringList& filters,
                                    QString* selectedFilter) = 0;
    // An open-file dialog for an existing file, `filters` as for askSaveFileName (the first one
    // chosen at first). Empty when cancelled.
    virtual QString askOpenFileName(const QString& caption, const QStringList& filters) = 0;
    // A one-line input box, empty at first unless `initial` says otherwise; nothing when
    // cancelled.
    virtual std::optional<QString> askText(const QString& caption, const QString& prompt,
                                           const QString& initial = QString()) = 0;
};

// The station's message box: caption "确认" when the text ends in an ASCII "?", else "信息".
// Flags 0 give Yes/No with the question icon for a question and OK with the information icon
// otherwise; other flags pass unchanged. The text must not be empty.
int MessageBoxAuto(Prompter& prompter, const QString& text, unsigned flags = 0);

// The request MessageBoxAuto shows, for callers that need to inspect it.
MessageBoxRequest MessageBoxAutoRequest(const QString& text, unsigned flags);

}  // namespace station
