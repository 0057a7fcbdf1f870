/*
 * Builds the station's main window: a skinned header with the page radio buttons and action
 * buttons over a stack of title backgrounds, a page area with one group box per Page, and a status
 * line holding a hidden progress bar. Pages begin as empty boxes and installPage swaps real
 * content in. ShowPage hides every other box before showing one, and a page button first runs the
 * opening registered for its page. The menu, the colour dialog, balloon tips closed by Timer1 and
 * the password change with its before and after steps all hang off the header. The show and close
 * sequences each run once.
 */
#include "app/ui/MainWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/LoginGate.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/LoginDialog.h"
#include "app/ui/SelectColorDialog.h"
#include "common/SettingsFile.h"
#include "common/StatusLine.h"
#include "common/ui/Skin.h"

namespace station::ui {

namespace {
// Starting size. The constructor then centres the window in the screen's available area.
constexpr int kWidth = 899;
constexpr int kHeight = 500;
// Balloon lifetime: 10000 ms, ten seconds. It is Timer1's interval.
constexpr int kBalloonMs = 10000;
constexpr int kBalloonRadius = 6;  // as the skin's balloon border
// Labels title.bk.1 to title.bk.9 are built. SetTitleBackground looks them up by the number
// SelectColorDialog emits, which also runs from 1 to 9.
constexpr int kTitleBackgrounds = 9;
constexpr int kStatusProgressWidth = 200;

// One row per page: the Page value, the radio button's object name, caption and skin element, and
// the group box's object name and skin element. Object names are read as Latin-1, captions and
// elements as UTF-8.
struct PageInfo {
    Page page;
    const char* button;
    const char* caption;
    const char* buttonElement;
    const char* box;
    const char* boxElement;
};

// This order sets both the order of the page buttons in the header and the order of the boxes in
// the page area.
const PageInfo kPages[] = {
    {Page::Config, "rbConfig", "设备配置", "radio.io.config", "gbConfig", "dlg.config"},
    {Page::CardInfo, "rbCardInfo", "车辆档案", "radio.data.cardinfo", "gbCardInfo", "dlg.cardinfo"},
    {Page::Udisk, "rbUdisk", "U盘导出/导入", "radio.io.udisk", "gbUdisk", "dlg.item"},
    {Page::Net, "rbNet", "网络连接", "radio.io.net", "gbNet", "dlg.item"},
    {Page::Detail, "rbDetail", "记录明细", "radio.data.detail", "gbxDetail", "dlg.detail"},
    {Page::Total, "rbTotal", "汇总报表", "radio.data.total", "gbTotal", "dlg.total"},
};

// Linear search over the six rows. Every Page value has a row, so the end is never reached.
const PageInfo& InfoOf(Page page) {
    for (const PageInfo& info : kPages) {
        if (info.page == page) {
            return info;
        }
    }
    Q_UNREACHABLE();
}

// With NoFocus, neither clicks nor Tab give these buttons keyboard focus.
QPushButton* HeaderButton(QWidget* parent, const QString& objectName, const QString& text,
                          const QString& element) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFocusPolicy(Qt::NoFocus);
    SetSkinElement(button, element);
    return button;
}

// Whether light text stands out from a picture better than dark text, by the mean relative
// luminance of its pixels (the measure contrast ratios are made of).
bool IsDarkPicture(const QImage& picture) {
    if (picture.isNull()) {
        return false;
    }
    // Turns an sRGB channel in 0..1 into linear light. Example: 0.5 gives ((0.5 + 0.055) /
    // 1.055)^2.4 ≈ 0.214.
    const auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            sum += 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) +
                   0.0722 * linear(c.blueF());
        }
    }
    // The mean over every pixel. The test below reduces to (L + 0.05)^2 < 0.0525, that is L <
    // about 0.179. L = 0.1 gives 0.0225, so the picture counts as dark; L = 0.3 gives 0.1225, so
    // it counts as light.
    const double luminance = sum / (double(picture.width()) * picture.height());
    // White's contrast (1.05 / (L + 0.05)) beats black's ((L + 0.05) / 0.05).
    return (luminance + 0.05) * (luminance + 0.05) < 1.05 * 0.05;
}
}  // namespace

// services is a struct of references. The objects they refer to must outlive the window.
MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent), m_services(services) {
    setObjectName(QStringLiteral("TfmMain"));
    setWindowTitle(QStringLiteral("运输车记数系统"));
    resize(kWidth, kHeight);
    // screen() may be null. The window then keeps its default position.
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    auto* frame = new QWidget(this);
    SetSkinElement(frame, QStringLiteral("mainFrame"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(buildHeader());

    auto* pageArea = new QWidget(frame);
    m_pageArea = pageArea;
    m_pageLayout = new QVBoxLayout(pageArea);
    m_pageLayout->setContentsMargins(4, 6, 4, 6);
    // Each page gets a placeholder box from the start, so installPage and ShowPage always find a
    // box for every Page.
    for (const PageInfo& info : kPages) {
        auto* box = new QGroupBox(pageArea);
        box->setObjectName(QString::fromLatin1(info.box));
        SetSkinElement(box, QString::fromUtf8(info.boxElement));
        m_pageLayout->addWidget(box);
        m_pages.insert(info.page, box);
    }
    frameLayout->addWidget(pageArea, 1);

    m_status = AddSubItem(frame, QStringLiteral("statusbar.main"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    frameLayout->addWidget(m_status);
    // Inside the status line, at its right end, on the line's own background.
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->addStretch(1);
    m_statusProgress = new QProgressBar(m_status);
    m_statusProgress->setObjectName(QStringLiteral("pbStatus"));
    m_statusProgress->setFixedWidth(kStatusProgressWidth);
    m_statusProgress->setTextVisible(true);
    m_statusProgress->hide();
    statusRow->addWidget(m_statusProgress);
    // Anything that sets the StatusLine's text updates this label through the signal, without
    // knowing the window.
    connect(&m_services.status, &StatusLine::statusChanged, m_status, &QLabel::setText);
    setCentralWidget(frame);

    // Timer1 closes the balloon. ShowBalloon starts it and Timer1Timer stops it.
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kBalloonMs);
    connect(m_timer1, &QTimer::timeout, this, &MainWindow::Timer1Timer);

    buildMenu();
    m_selectColor = new SelectColorDialog(this);
    // The dialog's numbers 1 to 9 become title.bk.N names in SetTitleBackground.
    connect(m_selectColor, &SelectColorDialog::colourChosen, this, &MainWindow::SetTitleBackground);
    m_about = new AboutDialog(this);
    m_login = new LoginDialog(this);

    // Hides every placeholder except Config's, which matches the Config button that addPageButton
    // checks.
    ShowPage(Page::Config);
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::buildHeader() {
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("title"));
    m_header->setProperty("skinItem", QStringLiteral("title"));
    auto* stack = new QStackedLayout(m_header);
    // StackAll keeps every layer visible, so a chosen background lies under the button row instead
    // of replacing it. setCurrentWidget below only raises the content to the top.
    stack->setStackingMode(QStackedLayout::StackAll);
    for (int n = 1; n <= kTitleBackgrounds; ++n) {
        QLabel* background = AddSubItem(m_header, QStringLiteral("title.bk.%1").arg(n));
        stack->addWidget(background);
        background->hide();  // the package's own title background shows until one is chosen
    }

    auto* content = new QWidget(m_header);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(8, 6, 8, 6);
    m_pageButtons = new QButtonGroup(this);
    for (const PageInfo& info : kPages) {
        row->addWidget(addPageButton(info.page, QString::fromLatin1(info.button),
                                     QString::fromUtf8(info.caption),
                                     QString::fromUtf8(info.buttonElement)));
    }
    row->addStretch(1);
    m_btnNewRec = HeaderButton(content, QStringLiteral("btnNewRec"), QStringLiteral("新记录"),
                               QStringLiteral("btn.recs.new"));
    QLabel* logo = AddSubItem(m_btnNewRec, QStringLiteral("item.logo"));
    logo->hide();
    m_btMenu = HeaderButton(content, QStringLiteral("btMenu"), QStringLiteral("菜单"),
                            QStringLiteral("btn.menu"));
    m_btChangeSkin = HeaderButton(content, QStringLiteral("btChangeSkin"), QStringLiteral("颜色"),
                                  QStringLiteral("btn.change.skin"));
    m_btHelp = HeaderButton(content, QStringLiteral("btHelp"), QStringLiteral("帮助"),
                            QStringLiteral("btn.help"));
    for (QPushButton* button : {m_btnNewRec, m_btMenu, m_btChangeSkin, m_btHelp}) {
        row->addWidget(button);
    }
    connect(m_btMenu, &QPushButton::clicked, this, &MainWindow::btMenuClick);
    connect(m_btHelp, &QPushButton::clicked, this, &MainWindow::btHelpClick);
    connect(m_btChangeSkin, &QPushButton::clicked, this, &MainWindow::btChangeSkinClick);
    // Hides the marker and closes any balloon. StationAssembly connects its own handler to the
    // same click later, and Qt calls connected slots in connection order.
    connect(m_btnNewRec, &QPushButton::clicked, this, [this] {
        SetSubItemVisible(m_btnNewRec, QStringLiteral("item.logo"), false);
        Timer1Timer();
    });
    stack->addWidget(content);
    stack->setCurrentWidget(content);
    return m_header;
}

QRadioButton* MainWindow::addPageButton(Page page, const QString& objectName,
                                        const QString& caption, const QString& element) {
    auto* button = new QRadioButton(caption, m_header);
    button->setObjectName(objectName);
    // Only Config starts checked. The QButtonGroup is exclusive by default, so checking one radio
    // unchecks the others.
    button->setChecked(page == Page::Config);
    SetSkinElement(button, element);
    m_pageButtons->addButton(button);
    // Connected to clicked, not toggled: setChecked from code neither runs the page's opening nor
    // switches pages.
    connect(button, &QRadioButton::clicked, this, [this, page] { onPageButton(page); });
    return button;
}

void MainWindow::buildMenu() {
    m_pmMain = new QMenu(this);
    m_pmMain->setObjectName(QStringLiteral("pmMain"));
    QAction* setPassword = m_pmMain->addAction(QStringLiteral("设置密码(&P)"));
    setPassword->setObjectName(QStringLiteral("muSetPassword"));
    connect(setPassword, &QAction::triggered, this, &MainWindow::muSetPasswordClick);
    // The separator is kept as the insertion point for addMenuAction, so added items land between
    // "设置密码" and "关于".
    m_menuSeparator = m_pmMain->addSeparator();
    QAction* about = m_pmMain->addAction(QStringLiteral("关于(&A)"));
    about->setObjectName(QStringLiteral("muAbout"));
    connect(about, &QAction::triggered, this, &MainWindow::muAboutClick);
}

void MainWindow::addMenuAction(QAction* action) {
    m_pmMain->insertAction(m_menuSeparator, action);
}

void MainWindow::addLeadingMenuAction(QAction* action) {
    // On an empty menu value(0) is null, and insertAction then appends.
    m_pmMain->insertAction(m_pmMain->actions().value(0), action);
}

// The page buttons stay enabled, so pages can still be switched. An open menu is closed because
// its button can no longer reopen it.
void MainWindow::setBusy(bool busy) {
    m_pageArea->setEnabled(!busy);
    m_btMenu->setEnabled(!busy);
    if (busy) {
        m_pmMain->close();
    }
}

// Reads the old box's visibility before deleting it. replaceWidget returns the layout item that
// held the old box; that item is deleted here, and the box itself is deleted last.
void MainWindow::installPage(Page page, QGroupBox* content) {
    const PageInfo& info = InfoOf(page);
    QGroupBox* old = m_pages.value(page);
    content->setObjectName(QString::fromLatin1(info.box));
    SetSkinElement(content, QString::fromUtf8(info.boxElement));
    delete m_pageLayout->replaceWidget(old, content);
    // Whether the page is the one shown, also before the window itself is shown.
    content->setVisible(!old->isHidden());
    m_pages.insert(page, content);
    delete old;
}

// One opening per page. Registering a second one replaces the first.
void MainWindow::setPageOpening(Page page, std::function<void()> opening) {
    m_pageOpenings.insert(page, std::move(opening));
}

// Passing null hides every box and shows none.
void MainWindow::ShowPage(QGroupBox* shown) {
    // The others go first: two pages shown at once, however briefly, need room for both and
    // the window would grow to hold them.
    for (QGroupBox* box : std::as_const(m_pages)) {
        if (box != shown) {
            box->hide();
        }
    }
    if (shown) {
        shown->show();
    }
}

void MainWindow::onPageButton(Page page) {
    // value() returns an empty function when none is registered, and an empty function tests
    // false.
    if (const auto opening = m_pageOpenings.value(page)) {
        opening();
    }
    ShowPage(page);
}

void MainWindow::btMenuClick() {
    // The menu pops up at the button's top-left corner, in screen coordinates.
    m_pmMain->popup(m_btMenu->mapToGlobal(QPoint(0, 0)));
}

void MainWindow::btHelpClick() {
    QDesktopServices::openUrl(m_services.settings.helpUrl());
}

void MainWindow::btChangeSkinClick() {
    m_selectColor->show();
    m_selectColor->raise();
}

// Example: n = 3 shows "title.bk.3" and hides the one shown before. Before the first choice
// m_titleBackground is empty, so nothing is hidden.
void MainWindow::SetTitleBackground(int n) {
    const QString name = QStringLiteral("title.bk.%1").arg(n);
    if (name == m_titleBackground) {
        return;  // choosing the shown colour again keeps it
    }
    SetSubItemVisible(m_header, name, true);
    if (!m_titleBackground.isEmpty()) {
        SetSubItemVisible(m_header, m_titleBackground, false);
    }
    m_titleBackground = name;
    // The skin gives the page tabs a text colour for a dark or a light title; which one this
    // title is, its own pixels tell.
    if (QLabel* background = FindSubItem(m_header, name)) {
        // The header's band property is read by style sheet selectors. Changing a dynamic property
        // does not restyle widgets by itself, so each page button is unpolished and polished
        // again, then repainted.
        m_header->setProperty("band", IsDarkPicture(background->grab().toImage())
                                          ? QStringLiteral("dark")
                                          : QStringLiteral("light"));
        for (QAbstractButton* button : m_pageButtons->buttons()) {
            button->style()->unpolish(button);
            button->style()->polish(button);
            button->update();
        }
    }
}

void MainWindow::muAboutClick() {
    // Modal. Returns once the dialog is closed.
    m_about->exec();
}

// Cancelling changes nothing and runs neither step. Otherwise the steps run in order: before, the
// change with the typed password, then after.
void MainWindow::muSetPasswordClick() {
    if (m_login->exec() != QDialog::Accepted) {
        return;
    }
    if (m_beforePasswordChange) {
        m_beforePasswordChange();
    }
    ChangeDatabasePassword(m_services.database, m_services.login, m_login->password(),
                           m_services.prompter);
    if (m_afterPasswordChange) {
        m_afterPasswordChange();
    }
}

void MainWindow::setPasswordChangeSteps(std::function<void()> before, std::function<void()> after) {
    m_beforePasswordChange = std::move(before);
    m_afterPasswordChange = std::move(after);
}

// m_balloon is a QPointer, so it becomes null if the label is destroyed elsewhere, and a new
// balloon can then appear.
void MainWindow::ShowBalloon(QWidget* anchor, const QString& text, const QString& title) {
    if (m_balloon) {
        return;  // one balloon at a time
    }
    m_balloon = new QLabel(this, Qt::ToolTip);
    m_balloon->setObjectName(QStringLiteral("balloon"));
    SetSkinElement(m_balloon, QStringLiteral("balloon"));
    m_balloon->setTextFormat(Qt::RichText);
    m_balloon->setText(
        QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), text.toHtmlEscaped()));
    m_balloon->adjustSize();
    // Its own window: with no compositor nothing blends what is see-through, so the corners
    // are cut off by the window's shape and the rest is painted opaque by the skin.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(m_balloon->rect()), kBalloonRadius, kBalloonRadius);
    // The mask polygon follows the rounded rectangle. Pixels outside it are neither drawn nor
    // clickable.
    m_balloon->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    // The balloon's top-left corner sits at the centre of its anchor.
    m_balloon->move(anchor->mapToGlobal(anchor->rect().center()));
    m_balloon->show();
    // start restarts the ten-second countdown.
    m_timer1->start();
}

void MainWindow::showNewRecordMarker() {
    SetSubItemVisible(m_btnNewRec, QStringLiteral("item.logo"), true);
}

QWidget* MainWindow::newRecordButton() const {
    return m_btnNewRec;
}

QWidget* MainWindow::pageButton(Page page) const {
    // Found by object name among the window's children, so a name with no match gives null.
    // Callers cast the result and check it.
    return findChild<QRadioButton*>(QString::fromLatin1(InfoOf(page).button));
}

bool MainWindow::isPageShowing(Page page) const {
    QGroupBox* box = m_pages.value(page);
    // False both for a page with no box and for a hidden box.
    return box && !box->isHidden();
}

// Called both from the timeout and from the new-record click. deleteLater defers the deletion to
// the event loop. Clearing the pointer at once lets ShowBalloon make a new balloon immediately.
void MainWindow::Timer1Timer() {
    m_timer1->stop();
    if (m_balloon) {
        m_balloon->deleteLater();
        m_balloon = nullptr;
    }
}

// showNormal first restores a minimised window. raise and activateWindow then bring it to the top
// and ask for focus.
void MainWindow::bringToFront() {
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

// The show sequence runs only on the first show. Later show events, such as after a restore, skip
// it.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_showSequence.run();
    }
}

// m_closed keeps a second close event from running the sequence and the sync again. The event is
// accepted every time.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!m_closed) {
        m_closed = true;
        m_closeSequence.run();
        m_services.settings.sync();  // the settings file is released last
    }
    event->accept();
}

}  // namespace station::ui
