#pragma once

#include <QObject>
#include <QString>

namespace station {

// The main window's status line as a service. `PostStatus` may be called from any thread and
// returns at once; the text reaches `ShowStatus` on the thread this object lives in (the main
// thread), in the order posted.
class StatusLine : public QObject {
    Q_OBJECT
public:
    explicit StatusLine(QObject* parent = nullptr);

    void PostStatus(const QString& text);
    // Posts, then handles every waiting event, so the text is seen at once while the main thread
    // is busy. Main thread only.
    void StatusAndPump(const QString& text);

    QString text() const { return m_text; }

public slots:
    void ShowStatus(const QString& text);

signals:
    void statusChanged(const QString& text);

private:
    QString m_text;
};

}  // namespace station
