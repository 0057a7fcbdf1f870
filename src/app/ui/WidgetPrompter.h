#pragma once

#include "common/Prompter.h"

namespace station::ui {

// Shows the station's questions and notices as real modal message boxes.
class WidgetPrompter final : public Prompter {
public:
    int showMessage(const MessageBoxRequest& request) override;
    void showError(const QString& text) override;
    QString askSaveFileName(const QString& caption, const QStringList& filters,
                            QString* selectedFilter) override;
    QString askOpenFileName(const QString& caption, const QStringList& filters) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt,
                                   const QString& initial) override;
};

}  // namespace station::ui
