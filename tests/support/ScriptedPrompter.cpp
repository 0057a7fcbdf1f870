/*
 * Each Prompter call first appends an Asked record, then consumes the next scripted answer from
 * the queue for its kind. Message boxes and error boxes share m_answers, where kErrorAnswer marks
 * the slot an error box may take. Save, open and text dialogs each have their own queue. If the
 * queue is empty or its head is the wrong kind, the call fails the test through qFail, consumes
 * nothing and returns a cancel-like value, so the rest of the script stays in order.
 */
#include "support/ScriptedPrompter.h"

#include <QTest>

namespace station::test {

int ScriptedPrompter::showMessage(const MessageBoxRequest& request) {
    m_asked.append(Asked{request.caption, request.text, request.flags, false});
    // A message box must not take a slot reserved by expectError. For example, with answers
    // [kErrorAnswer, Yes] the next message box fails the test instead of returning -1.
    if (m_answers.isEmpty() || m_answers.first() == kErrorAnswer) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected message box: ") + request.text),
                     __FILE__, __LINE__);
        // Returning cancel lets the code under test continue along its cancel path once the
        // failure is recorded.
        return mb::kIdCancel;
    }
    return m_answers.takeFirst();
}

void ScriptedPrompter::showError(const QString& text) {
    // Error boxes are recorded with no caption and the error icon flag, so asked() lists them in
    // order alongside message boxes.
    m_asked.append(Asked{QString(), text, mb::kIconError, true});
    if (m_answers.isEmpty() || m_answers.first() != kErrorAnswer) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected error box: ") + text), __FILE__,
                     __LINE__);
        return;
    }
    m_answers.removeFirst();
}

QString ScriptedPrompter::askSaveFileName(const QString& caption, const QStringList& filters,
                                          QString* selectedFilter) {
    // Dialogs are recorded with flags 0 and their filters joined into the text, so texts() shows
    // which filters were offered.
    m_asked.append(Asked{caption, filters.join(QStringLiteral(";;")), 0, false});
    if (m_saveAnswers.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected save dialog: ") + caption), __FILE__,
                     __LINE__);
        return {};
    }
    const auto answer = m_saveAnswers.takeFirst();
    // An empty scripted filter selects the first offered filter, or empty text if no filters were
    // offered.
    if (selectedFilter) {
        *selectedFilter = answer.second.isEmpty() ? filters.value(0) : answer.second;
    }
    return answer.first;
}

QString ScriptedPrompter::askOpenFileName(const QString& caption, const QStringList& filters) {
    m_asked.append(Asked{caption, filters.join(QStringLiteral(";;")), 0, false});
    if (m_openAnswers.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected open dialog: ") + caption), __FILE__,
                     __LINE__);
        return {};
    }
    return m_openAnswers.takeFirst();
}

std::optional<QString> ScriptedPrompter::askText(const QString& caption, const QString& prompt,
                                                 const QString& initial) {
    m_asked.append(Asked{caption, prompt, 0, false});
    if (m_textAnswers.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected input box: ") + prompt), __FILE__,
                     __LINE__);
        return std::nullopt;
    }
    Q_UNUSED(initial);
    return m_textAnswers.takeFirst();
}

QStringList ScriptedPrompter::texts() const {
    QStringList result;
    for (const Asked& a : m_asked) {
        result << a.text;
    }
    return result;
}

// The answers and the record are cleared together, so a test can reset the prompter between steps.
void ScriptedPrompter::clear() {
    m_answers.clear();
    m_saveAnswers.clear();
    m_openAnswers.clear();
    m_textAnswers.clear();
    m_asked.clear();
}

}  // namespace station::test
