#pragma once

#include <QList>
#include <QString>

#include "common/Prompter.h"

namespace station::test {

// Answers message boxes from a script and records what was asked. A prompt with no scripted
// answer fails the running test instead of opening a box.
class ScriptedPrompter final : public Prompter {
public:
    struct Asked {
        QString caption;
        QString text;
        unsigned flags = 0;
        bool isError = false;
    };

    // Queues the answer for the next message box.
    void answer(int reply) { m_answers.append(reply); }
    // Allows the next error box.
    void expectError() { m_answers.append(kErrorAnswer); }

    // Queues the answer of the next save dialog: a path (empty: cancelled) and the filter.
    void answerSaveFile(const QString& path, const QString& filter = QString()) {
        m_saveAnswers.append(qMakePair(path, filter));
    }

    // Queues the answer of the next open dialog: a path (empty: cancelled).
    void answerOpenFile(const QString& path) { m_openAnswers.append(path); }

    // Queues the answer of the next input box (nothing: cancelled).
    void answerText(const std::optional<QString>& text) { m_textAnswers.append(text); }

    int showMessage(const MessageBoxRequest& request) override;
    void showError(const QString& text) override;
    QString askSaveFileName(const QString& caption, const QStringList& filters,
                            QString* selectedFilter) override;
    // Recorded with the filters joined by ";;" as its text.
    QString askOpenFileName(const QString& caption, const QStringList& filters) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt,
                                   const QString& initial) override;

    const QList<Asked>& asked() const { return m_asked; }
    QStringList texts() const;
    int pendingAnswers() const { return int(m_answers.size()); }
    void clear();

private:
    static constexpr int kErrorAnswer = -1;
    QList<int> m_answers;
    QList<QPair<QString, QString>> m_saveAnswers;
    QList<QString> m_openAnswers;
    QList<std::optional<QString>> m_textAnswers;
    QList<Asked> m_asked;
};

}  // namespace station::test
