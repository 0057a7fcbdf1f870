#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include "app/StepSequence.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QVBoxLayout;

namespace station {
class Prompter;
class SettingsFile;
class StatusLine;
struct DatabaseLogin;
namespace db {
class Database;
}
}  // namespace station

namespace station::ui {

class AboutDialog;
class LoginDialog;
class SelectColorDialog;

// What the main window works with; built by the composition root, outlives the window.
struct MainWindowServices {
    db::Database& database;
    DatabaseLogin& login;
    SettingsFile& settings;
    StatusLine& status;
    Prompter& prompter;
};

// The six pages of the main window.
enum class Page { Config, CardInfo, Udisk, Net, Detail, Total };

// TfmMain: the page buttons, the header buttons, the pages and the status line. What each page
// shows lives in its own class; the window only switches between them.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Steps run when the window is first shown, and when it closes, in the order added.
    StepSequence& showSequence() { return m_showSequence; }
    StepSequence& closeSequence() { return m_closeSequence; }

    // Puts a page's content in place of the empty page. The window takes ownership.
    void installPage(Page page, QGroupBox* content);
    QGroupBox* page(Page page) const { return m_pages.value(page); }
    void ShowPage(QGroupBox* page);
    void ShowPage(Page page) { ShowPage(this->page(page)); }
    // Runs before a page is shown by its button, e.g. to fill its device box.
    void setPageOpening(Page page, std::function<void()> opening);

    QMenu* menu() const { return m_pmMain; }
    // Adds a menu item before the separator that precedes "关于(&A)".
    void addMenuAction(QAction* action);
    // Adds a menu item above every other.
    void addLeadingMenuAction(QAction* action);

    // The bar beside the status line's text, hidden until long work shows it.
    QProgressBar* statusProgress() const { return m_statusProgress; }
    // While busy the pages and the menu take no input; the window keeps painting and the page
    // buttons still switch pages.
    void setBusy(bool busy);

    void SetTitleBackground(int n);
    // A balloon tip pointing at `anchor`; nothing when one is showing already. Timer1 closes it
    // after ten seconds.
    void ShowBalloon(QWidget* anchor, const QString& text, const QString& title);
    void showNewRecordBalloon(const QString& text) {
        ShowBalloon(newRecordButton(), text, QStringLiteral("新记录"));
    }
    void Timer1Timer();
    // The record notice's marker on the new-record button; hidden again by its click.
    void showNewRecordMarker();
    QWidget* newRecordButton() const;
    QWidget* pageButton(Page page) const;
    bool isPageShowing(Page page) const;

    void bringToFront();
    // Work around a password change: `before` frees the file of other connections, `after`
    // runs whether the change succeeded or not.
    void setPasswordChangeSteps(std::function<void()> before, std::function<void()> after);

public slots:
    void btMenuClick();
    void btHelpClick();
    void btChangeSkinClick();
    void muAboutClick();
    void muSetPasswordClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildHeader();
    QRadioButton* addPageButton(Page page, const QString& objectName, const QString& caption,
                                const QString& element);
    void buildMenu();
    void onPageButton(Page page);

    MainWindowServices m_services;
    StepSequence m_showSequence;
    StepSequence m_closeSequence;
    bool m_shownOnce = false;
    bool m_closed = false;

    QWidget* m_header = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    QWidget* m_pageArea = nullptr;
    QButtonGroup* m_pageButtons = nullptr;
    QHash<Page, QGroupBox*> m_pages;
    QHash<Page, std::function<void()>> m_pageOpenings;
    QPushButton* m_btMenu = nullptr;
    QPushButton* m_btHelp = nullptr;
    QPushButton* m_btChangeSkin = nullptr;
    QPushButton* m_btnNewRec = nullptr;
    QMenu* m_pmMain = nullptr;
    QAction* m_menuSeparator = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_statusProgress = nullptr;
    QTimer* m_timer1 = nullptr;
    QPointer<QLabel> m_balloon;
    QString m_titleBackground;
    std::function<void()> m_beforePasswordChange;
    std::function<void()> m_afterPasswordChange;

    SelectColorDialog* m_selectColor = nullptr;
    AboutDialog* m_about = nullptr;
    LoginDialog* m_login = nullptr;
};

}  // namespace station::ui
