#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace station {

// An ordered list of named steps, such as what runs when the main window is first shown or
// when it closes. Subsystems add their steps at composition; `run` calls them in order.
class StepSequence {
public:
    void add(const QString& name, std::function<void()> step);
    void run() const;
    QStringList names() const;
    bool isEmpty() const { return m_steps.isEmpty(); }

private:
    struct Step {
        QString name;
        std::function<void()> action;
    };
    QList<Step> m_steps;
};

}  // namespace station
