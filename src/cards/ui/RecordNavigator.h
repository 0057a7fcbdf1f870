#pragma once

#include <QList>
#include <QWidget>

class QPushButton;

namespace station::cards::ui {

// DBNavigator1: ten record buttons in a row. It only says which button was pressed; the page
// performs the action. Buttons are named nbFirst … nbRefresh.
class RecordNavigator : public QWidget {
    Q_OBJECT
public:
    enum class Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
    Q_ENUM(Button)
    static constexpr int kButtonCount = 10;

    // What decides which buttons can be pressed.
    struct Status {
        bool open = false;
        bool canMovePrior = false;
        bool canMoveNext = false;
        bool hasRecord = false;
        bool modifying = false;  // editing or inserting
    };

    explicit RecordNavigator(QWidget* parent = nullptr);

    QPushButton* button(Button which) const { return m_buttons.at(static_cast<int>(which)); }
    void setStatus(const Status& status);

signals:
    void clicked(station::cards::ui::RecordNavigator::Button button);

private:
    QList<QPushButton*> m_buttons;
};

}  // namespace station::cards::ui
