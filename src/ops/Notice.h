#pragma once

#include <QString>
#include <optional>

namespace station {
class Prompter;
}

namespace station::ops {

// What an operator command has to tell when it ends: the text and the kind of box.
struct Notice {
    enum class Box {
        Auto,   // the station's message box: "信息", or "确认" for a question
        Plain,  // OK only, the application title as caption
        Error,  // the station's message box with the error icon
    };
    Box box = Box::Auto;
    QString text;

    bool operator==(const Notice&) const = default;
};

// Shows the notice in its kind of box; nothing for none.
void ShowNotice(Prompter& prompter, const std::optional<Notice>& notice);

}  // namespace station::ops
