#include "support/ScriptedPrompter.h"

#include <QTest>

namespace station::test {

int ScriptedPrompter::showMessage(const MessageBoxRequest& request) {
    m_asked.append(Asked{request.caption, request.text, request.flags, false});
    if (m_answers.isEmpty() || m_answers.first() == kErrorAnswer) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected message box: ") + request.text),
                     __FILE__, __LINE__);
        return mb::kIdCancel;
    }
    return m_answers.takeFirst();
}

void ScriptedPrompter::showError(const QString& text) {
    m_asked.append(Asked{QString(), text, mb::kIconError, true});
    if (m_answers.isEmpty() || m_answers.first() != kErrorAnswer) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected error box: ") + text), __FILE__,
                     __LINE__);
        return;
    }
    m_answers.removeFirst();
}

QStringList ScriptedPrompter::texts() const {
    QStringList result;
    for (const Asked& a : m_asked) {
        result << a.text;
    }
    return result;
}

void ScriptedPrompter::clear() {
    m_answers.clear();
    m_asked.clear();
}

}  // namespace station::test
