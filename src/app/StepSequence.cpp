/*
 * Keeps named actions in the order they were added; run calls each once in that order, and names
 * lists them in the same order.
 */
#include "app/StepSequence.h"

namespace station {

void StepSequence::add(const QString& name, std::function<void()> step) {
    m_steps.append(Step{name, std::move(step)});
}

void StepSequence::run() const {
    for (const Step& step : m_steps) {
        step.action();
    }
}

QStringList StepSequence::names() const {
    QStringList result;
    for (const Step& step : m_steps) {
        result << step.name;
    }
    return result;
}

}  // namespace station
