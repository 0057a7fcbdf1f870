// Typing into an editor as an operator does: plain keys for ASCII, an input method's committed
// text for Chinese (key events cannot carry it).
#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

namespace station::test {

inline void TypeText(QWidget* widget, const QString& text) {
    bool ascii = true;
    for (QChar c : text) {
        ascii = ascii && c.unicode() < 0x80;
    }
    if (ascii) {
        QTest::keyClicks(widget, text);
        return;
    }
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(widget, &commit);
}

}  // namespace station::test
