/*
 * Shows a command's closing Notice in the box its kind picks; an absent notice shows nothing.
 */
#include "ops/Notice.h"

#include "common/Prompter.h"

namespace station::ops {

void ShowNotice(Prompter& prompter, const std::optional<Notice>& notice) {
    if (!notice) {
        return;
    }
    switch (notice->box) {
        case Notice::Box::Auto:
            // Auto passes MessageBoxAuto no flags; Error passes it OK with the error icon.
            MessageBoxAuto(prompter, notice->text, 0);
            break;
        case Notice::Box::Plain:
            prompter.showMessage({QStringLiteral("运输车记数系统"), notice->text, mb::kOk});
            break;
        case Notice::Box::Error:
            MessageBoxAuto(prompter, notice->text, mb::kOk | mb::kIconError);
            break;
    }
}

}  // namespace station::ops
