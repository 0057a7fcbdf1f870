#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "app/LoginGate.h"

class QLocalServer;

namespace station {

// One station per user and data folder. The running station listens on a local socket; a
// second start connects, asks it to raise its window and ends. A station without a window
// (`serve`) answers that it has none.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Window, Headless };
    enum class Found { None, Window, Headless };

    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString ServerName(const QString& dataFolder);

    // True when no other station runs on this data folder. When one runs, it has been asked
    // to raise its window; found() tells whether it has one.
    bool CheckSingleInstance();
    Found found() const { return m_found; }

    // Starts answering later starts. Call right after both start-up gates passed, so that a
    // later start finds only a started station, also while this one still sets up. A window
    // station holds raise requests until windowReady().
    bool listen(Role role = Role::Window);
    // The window exists and is shown: a raise asked for during the set-up is delivered now.
    void windowReady();

signals:
    void raiseRequested();

private:
    void onNewConnection();
    void onRaiseRequest();

    QString m_name;
    QLocalServer* m_server = nullptr;
    Role m_role = Role::Window;
    Found m_found = Found::None;
    bool m_windowReady = false;
    bool m_raisePending = false;
};

// The password prompt of a start that may wait there while another start passes its gates: each
// time before it asks, it looks for a station on the folder again. When one runs now, that one is
// asked to raise its window and the prompt answers as cancelled; found() says what was found.
class PromptWhileAlone : public PasswordPrompt {
public:
    PromptWhileAlone(SingleInstance& instance, PasswordPrompt& prompt)
        : m_instance(instance), m_prompt(prompt) {}
    std::optional<QString> askPassword(const QString& engineText) override;

private:
    SingleInstance& m_instance;
    PasswordPrompt& m_prompt;
};

}  // namespace station
