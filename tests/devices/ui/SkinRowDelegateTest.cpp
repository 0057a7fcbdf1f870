// How list rows are drawn from their skin roles.
#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

#include "devices/SkinRows.h"
#include "devices/ui/SkinRowDelegate.h"

using namespace station::devices;
using station::devices::ui::SkinRowDelegate;

namespace {

// Sub-items of a configuration row: item.logo names a skin part, and the other values are the
// texts drawn in the row.
const QVariantMap kConfigRow{
    {QStringLiteral("item.logo"), QStringLiteral("item.logo.skinse")},
    {QStringLiteral("item.name"), QStringLiteral("一号车道")},
    {QStringLiteral("item.machine"), QStringLiteral("A00000000001")},
    {QStringLiteral("item.addr"), QStringLiteral("1")},
    {QStringLiteral("item.brushbetween"), QStringLiteral("8 秒")},
    {QStringLiteral("item.class1"), QStringLiteral("00:00")},
    {QStringLiteral("item.class2"), QStringLiteral("23:59")},
};

// A network row whose item.ver holds the state under test, the field that decides the tint in the
// tests below.
QVariantMap NetRow(const QString& state) {
    return QVariantMap{
        {QStringLiteral("item.logo"), QStringLiteral("item.logo.skinse")},
        {QStringLiteral("item.title"), QStringLiteral("一号车道")},
        {QStringLiteral("item.remark"), QStringLiteral("A00000000001")},
        {QStringLiteral("item.destip"), QStringLiteral("192.168.1.10")},
        {QStringLiteral("item.lsttime"), QStringLiteral("未连接")},
        {QStringLiteral("item.ver"), state},
    };
}

// A fixed family and point size, 9 by default, keep the expected heights of 28 and 44 apart from
// the application's own font.
QFont TestFont(int points = 9) {
    return QFont(QStringLiteral("Noto Sans CJK SC"), points);
}

// One row of a model, drawn alone into an image as a list view would draw it.
struct Row {
    // The model takes ownership of the item; the template name under TemplateRole picks the title
    // layout or the default device layout.
    Row(const QString& templateName, const QVariantMap& subItems) {
        auto* item = new QStandardItem;
        item->setData(templateName, TemplateRole);
        item->setData(subItems, SubItemsRole);
        model.appendRow(item);
    }
    // Only the font is set in the option, so the height depends on the font, the template and the
    // sub-items.
    QSize sizeHint(const QFont& font = TestFont()) const {
        QStyleOptionViewItem option;
        option.font = font;
        return delegate.sizeHint(option, model.index(0, 0));
    }
    // Paints at the height sizeHint gives, onto an image filled with the Base colour first, so any
    // pixel the delegate leaves alone equals Base; selected adds State_Selected to the option.
    QImage paint(bool selected = false, int width = 560) const {
        QStyleOptionViewItem option;
        option.font = TestFont();
        option.palette = QApplication::palette();
        option.rect = QRect(0, 0, width, sizeHint().height());
        option.state = QStyle::State_Enabled | QStyle::State_Active;
        if (selected) {
            option.state |= QStyle::State_Selected;
        }
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(QApplication::palette().color(QPalette::Base));
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
        return image;
    }

    QStandardItemModel model;
    SkinRowDelegate delegate;
};

struct Tints {
    int green = 0;
    int orange = 0;
};

// Counts pixels of each tint by channel margins; a pixel can count for neither. For example
// (40,160,60) is green, since 160 exceeds 40+40 and 60+20, and (230,140,40) is orange, since 230 >
// 170, 140 > 70 and 230 > 150.
Tints CountTints(const QImage& image) {
    Tints tints;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > c.red() + 40 && c.green() > c.blue() + 20) {
                ++tints.green;
            }
            if (c.red() > c.green() + 30 && c.green() > c.blue() + 30 && c.red() > 150) {
                ++tints.orange;
            }
        }
    }
    return tints;
}

}  // namespace

class SkinRowDelegateTest : public QObject {
    Q_OBJECT
private slots:
    void heights_data();
    void heights();
    void largerFontsGetTallerRows();
    void drawOrderIsFixed_data();
    void drawOrderIsFixed();
    void columnLabels();
    void stateColours_data();
    void stateColours();
    void paintedStateTint_data();
    void paintedStateTint();
    void deviceRowShowsSelection();
    void titleRowIsAHeader();
};

void SkinRowDelegateTest::heights_data() {
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QVariantMap>("subItems");
    QTest::addColumn<int>("height");
    const QVariantMap title{{QStringLiteral("item.text"), QStringLiteral("设备列表")}};
    // Title rows are 28 pixels high with or without text, and both kinds of device row are 44 at
    // the default 9-point font.
    QTest::newRow("config title") << "item.title" << title << 28;
    QTest::newRow("net title") << "item.title" << QVariantMap() << 28;
    QTest::newRow("config device") << "default" << kConfigRow << 44;
    QTest::newRow("net device") << "default" << NetRow(QStringLiteral("联机")) << 44;
}

void SkinRowDelegateTest::heights() {
    QFETCH(QString, templateName);
    QFETCH(QVariantMap, subItems);
    QFETCH(int, height);
    Row row(templateName, subItems);
    QCOMPARE(row.sizeHint().height(), height);
}

void SkinRowDelegateTest::largerFontsGetTallerRows() {
    Row row(QStringLiteral("default"), kConfigRow);
    const QFont large = TestFont(24);
    const int height = row.sizeHint(large).height();
    // At 24 points a device row is at least two text lines high, so rows grow with the font
    // instead of staying 44.
    QVERIFY2(height >= 2 * QFontMetrics(large).height(), qPrintable(QString::number(height)));
    // A model's own height wins.
    row.model.item(0)->setData(60, RowHeightRole);
    QCOMPARE(row.sizeHint().height(), 60);
}

void SkinRowDelegateTest::drawOrderIsFixed_data() {
    QTest::addColumn<QVariantMap>("subItems");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("config row") << kConfigRow
                                << QStringList{"item.logo",  "item.name",         "item.machine",
                                               "item.addr",  "item.brushbetween", "item.class1",
                                               "item.class2"};
    QTest::newRow("net row") << NetRow(QStringLiteral("断开"))
                             << QStringList{"item.logo", "item.title",  "item.remark",
                                            "item.ver",  "item.destip", "item.lsttime"};
    QVariantMap extra = kConfigRow;
    extra.insert(QStringLiteral("item.a"), QStringLiteral("?"));
    extra.remove(QStringLiteral("item.logo"));
    // The logo is simply left out when absent, and a name outside the known set is drawn after all
    // the known ones.
    QTest::newRow("unknown names last")
        << extra << QStringList{"item.name",   "item.machine", "item.addr", "item.brushbetween",
                                "item.class1", "item.class2",  "item.a"};
}

void SkinRowDelegateTest::drawOrderIsFixed() {
    QFETCH(QVariantMap, subItems);
    QFETCH(QStringList, order);
    QCOMPARE(SkinRowDelegate::DrawOrder(subItems), order);
}

void SkinRowDelegateTest::columnLabels() {
    // Only some columns get a label; item.name and an unknown name both give an empty string.
    QCOMPARE(SkinRowDelegate::ColumnLabel(QStringLiteral("item.addr")), QStringLiteral("序号"));
    QCOMPARE(SkinRowDelegate::ColumnLabel(QStringLiteral("item.class1")), QStringLiteral("早班"));
    QCOMPARE(SkinRowDelegate::ColumnLabel(QStringLiteral("item.class2")), QStringLiteral("晚班"));
    QCOMPARE(SkinRowDelegate::ColumnLabel(QStringLiteral("item.destip")), QStringLiteral("IP"));
    QCOMPARE(SkinRowDelegate::ColumnLabel(QStringLiteral("item.name")), QString());
    QCOMPARE(SkinRowDelegate::ColumnLabel(QStringLiteral("item.a")), QString());
}

void SkinRowDelegateTest::stateColours_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("tint");
    QTest::newRow("联机") << QStringLiteral("联机") << QStringLiteral("green");
    QTest::newRow("发现设备") << QStringLiteral("发现设备") << QStringLiteral("green");
    QTest::newRow("断开") << QStringLiteral("断开") << QStringLiteral("grey");
    QTest::newRow("未注册") << QStringLiteral("未注册") << QStringLiteral("orange");
    // A state outside the known set, such as a caller's text, gets an invalid colour, meaning no
    // tint.
    QTest::newRow("caller's text") << QStringLiteral("正在下载") << QStringLiteral("none");
}

void SkinRowDelegateTest::stateColours() {
    QFETCH(QString, state);
    QFETCH(QString, tint);
    const QColor c = SkinRowDelegate::StateColor(state);
    if (tint == QLatin1String("none")) {
        QVERIFY(!c.isValid());
        return;
    }
    QVERIFY(c.isValid());
    if (tint == QLatin1String("green")) {
        // The green test uses the same margins as CountTints; the orange test here leaves out the
        // red > 150 check.
        QVERIFY(c.green() > c.red() + 40 && c.green() > c.blue() + 20);
    } else if (tint == QLatin1String("orange")) {
        QVERIFY(c.red() > c.green() + 30 && c.green() > c.blue() + 30);
    } else {
        // Grey means all three channels lie within 24 of each other, with no channel standing out.
        QVERIFY(qAbs(c.red() - c.green()) < 24 && qAbs(c.green() - c.blue()) < 24);
    }
}

void SkinRowDelegateTest::paintedStateTint_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("green");
    QTest::addColumn<bool>("orange");
    QTest::newRow("联机") << "联机" << true << false;
    QTest::newRow("发现设备") << "发现设备" << true << false;
    QTest::newRow("断开") << "断开" << false << false;
    QTest::newRow("未注册") << "未注册" << false << true;
    QTest::newRow("caller's text") << "正在下载" << false << false;
}

void SkinRowDelegateTest::paintedStateTint() {
    QFETCH(QString, state);
    QFETCH(bool, green);
    QFETCH(bool, orange);
    Row row(QStringLiteral("default"), NetRow(state));
    // Each state is checked both unselected and selected, so the highlight neither hides a tint
    // nor adds one.
    for (bool selected : {false, true}) {
        const Tints tints = CountTints(row.paint(selected));
        QCOMPARE(tints.green > 0, green);
        QCOMPARE(tints.orange > 0, orange);
    }
}

void SkinRowDelegateTest::deviceRowShowsSelection() {
    Row row(QStringLiteral("default"), kConfigRow);
    const QImage plain = row.paint(false);
    const QImage selected = row.paint(true);
    QVERIFY(plain != selected);
    // The selection colours the background, away from any text.
    const QColor corner = selected.pixelColor(selected.width() - 2, selected.height() / 2);
    QCOMPARE(corner, QApplication::palette().color(QPalette::Active, QPalette::Highlight));
}

void SkinRowDelegateTest::titleRowIsAHeader() {
    Row titled(QStringLiteral("item.title"),
               QVariantMap{{QStringLiteral("item.text"), QStringLiteral("设备列表")}});
    Row bare(QStringLiteral("item.title"), QVariantMap());
    // The title shows its text; selection does not mark it.
    QVERIFY(titled.paint() != bare.paint());
    // Painting the title selected gives the same image as unselected.
    QCOMPARE(titled.paint(true), titled.paint(false));
    // A band, unlike the plain background of a row.
    const QImage band = bare.paint();
    const QColor base = QApplication::palette().color(QPalette::Base);
    // The centre of a bare title row differs from Base, which an unpainted device row background
    // would show.
    QVERIFY(band.pixelColor(band.width() / 2, band.height() / 2) != base);
}

QTEST_MAIN(SkinRowDelegateTest)
#include "SkinRowDelegateTest.moc"
