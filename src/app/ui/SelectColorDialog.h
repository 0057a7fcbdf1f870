#pragma once

#include <QDialog>

namespace station::ui {

// "选择颜色": nine colour swatches; choosing one changes the main window's title background.
class SelectColorDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kColourCount = 9;
    explicit SelectColorDialog(QWidget* parent = nullptr);

signals:
    void colourChosen(int number);  // 1 to 9
};

}  // namespace station::ui
