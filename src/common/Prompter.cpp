/*
 * Builds the station's standard message box request and hands it to the Prompter; the caption and
 * the default buttons depend on a trailing "?".
 */
#include "common/Prompter.h"

namespace station {

MessageBoxRequest MessageBoxAutoRequest(const QString& text, unsigned flags) {
    Q_ASSERT(!text.isEmpty());
    const bool question = text.endsWith(QLatin1Char('?'));
    MessageBoxRequest request;
    request.caption = question ? QStringLiteral("确认") : QStringLiteral("信息");
    request.text = text;
    // Any nonzero flags, even an icon alone, replace both default buttons and icon.
    if (flags == 0) {
        request.flags =
            question ? (mb::kYesNo | mb::kIconQuestion) : (mb::kOk | mb::kIconInformation);
    } else {
        request.flags = flags;
    }
    return request;
}

int MessageBoxAuto(Prompter& prompter, const QString& text, unsigned flags) {
    return prompter.showMessage(MessageBoxAutoRequest(text, flags));
}

}  // namespace station
