#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace station {

// One station per user and data folder. The running station listens on a local socket; a
// second start connects, asks it to raise its window and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString ServerName(const QString& dataFolder);

    // True when no other station runs on this data folder. When one runs, it has been asked
    // to raise its window.
    bool CheckSingleInstance();

    // Starts answering later starts. Call only after both start-up gates passed, so that a
    // later start finds only a started station.
    bool listen();

signals:
    void raiseRequested();

private:
    void onNewConnection();

    QString m_name;
    QLocalServer* m_server = nullptr;
};

}  // namespace station
