// The photo of the detail page's current record: the first photo, the second one behind the
// check box and the Ctrl key, and the fallback picture for a missing file.
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "RecordPagesFixture.h"
#include "reports/ui/DetailModel.h"
#include "reports/ui/DetailPage.h"
#include "reports/ui/PhotoButton.h"
#include "reports/ui/RecordPhoto.h"

using namespace station;
using station::reports::DetailRow;
using station::reports::ui::DetailPage;
using station::reports::ui::RecordPhoto;

namespace {

// The machine code the fixture's swipes carry, so photos are looked up under PIC/A00000000001, the
// folder the paths rows also expect.
const QString kMachine = test::kSwipeMachine;
// The first swipe's time; photoFollowsTheCurrentRow adds its second swipe 60 seconds later so that
// one sorts as the newest.
const QDateTime kSwipeTime(QDate(2024, 5, 1), QTime(8, 0));

// A page showing one record whose first photo is PIC/<machine>/2024/a.jpg.
struct PhotoFixture {
    // The photo files are written before the swipe is added and before showNewest, so the page
    // finds them when it loads the record; `page` can take station.services() here because
    // `station` is declared first and is built first.
    explicit PhotoFixture(bool withFirst, bool withSecond) : page(station.services()) {
        const QString folder = station.dir.filePath(QStringLiteral("PIC/") + kMachine + "/2024");
        QDir().mkpath(folder);
        first = folder + QStringLiteral("/a.jpg");
        // The second photo is the first one's path with the extension changed to .png, the same
        // rule SecondPath follows in the paths rows.
        second = folder + QStringLiteral("/a.png");
        if (withFirst) {
            // Red is checked later only through a red channel above 200, because JPEG is lossy;
            // the blue PNG is lossless and is compared exactly.
            Picture(Qt::red).save(first, "JPG");
        }
        if (withSecond) {
            Picture(Qt::blue).save(second, "PNG");
        }
        station.addSwipe(QStringLiteral("1"), QStringLiteral("京A1"), kSwipeTime, 1,
                         QStringLiteral("2024/a.jpg"));
        // Gives the page and its photo frame a fixed size, so the layout is the same in every
        // test.
        page.resize(900, 420);
        // Loads the rows and makes the newest the current record; every check reads the photo
        // after this call.
        page.showNewest();
    }
    static QImage Picture(Qt::GlobalColor colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    // The path the photo widget shows right now: one of the two files, or
    // RecordPhoto::kFallbackPath when it falls back.
    QString shown() const { return page.photo()->picturePath(); }
    // One key event as a platform delivers it: `held` are the modifiers held before it (a
    // Ctrl press comes without Ctrl, its release with it).
    void key(bool press, Qt::Key key, Qt::KeyboardModifiers held) {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, held);
        // sendEvent delivers the event at once, so checks right after key() already see the page's
        // reaction; the event goes to the grid because that is where the keyboard focus would be.
        QApplication::sendEvent(page.grid(), &event);
    }

    // Declared before `page`, because page's constructor reads station.services().
    test::RecordStation station;
    DetailPage page;
    QString first;
    QString second;
};

}  // namespace

class DetailPhotoTest : public QObject {
    Q_OBJECT
private slots:
    // Each row maps a machine and an img1 value to the expected first and second paths, relative
    // to the data folder. An empty expected path means the function must return an empty string.
    // That covers no img1, an img1 that leaves the machine's folder or the store, and a machine
    // code that is "..", or empty.
    void paths_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("img1");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Traced: /data with A00000000001 and 2024/0501/a.jpg gives
        // /data/PIC/A00000000001/2024/0501/a.jpg, and the second photo swaps .jpg for .png.
        QTest::newRow("in a sub-folder") << kMachine << QStringLiteral("2024/0501/a.jpg")
                                         << QStringLiteral("PIC/A00000000001/2024/0501/a.jpg")
                                         << QStringLiteral("PIC/A00000000001/2024/0501/a.png");
        QTest::newRow("plain name")
            << kMachine << QStringLiteral("b.jpeg") << QStringLiteral("PIC/A00000000001/b.jpeg")
            << QStringLiteral("PIC/A00000000001/b.png");
        // With no extension, .png is appended rather than replaced: "c" becomes "c.png".
        QTest::newRow("no extension")
            << kMachine << QStringLiteral("c") << QStringLiteral("PIC/A00000000001/c")
            << QStringLiteral("PIC/A00000000001/c.png");
        QTest::newRow("no photo") << kMachine << QString() << QString() << QString();
        // This path would stay inside PIC but land in another machine's folder, and it is refused
        // all the same.
        QTest::newRow("out of the machine's folder")
            << kMachine << QStringLiteral("../A00000000002/a.jpg") << QString() << QString();
        QTest::newRow("out of the store")
            << kMachine << QStringLiteral("../../../etc/passwd") << QString() << QString();
        QTest::newRow("machine is a path")
            << QStringLiteral("..") << QStringLiteral("a.jpg") << QString() << QString();
        QTest::newRow("no machine")
            << QString() << QStringLiteral("a.jpg") << QString() << QString();
    }
    void paths() {
        QFETCH(QString, machine);
        QFETCH(QString, img1);
        QFETCH(QString, first);
        QFETCH(QString, second);
        // Only strings are compared, so nothing has to exist under this folder.
        const QString data = QStringLiteral("/data");
        DetailRow row;
        row.machine = machine;
        row.img1 = img1;
        // Prefixes the data folder and a slash, and keeps an empty value empty. For example,
        // "PIC/A00000000001/b.jpeg" becomes "/data/PIC/A00000000001/b.jpeg".
        const auto expected = [&](const QString& relative) {
            return relative.isEmpty() ? QString() : data + QLatin1Char('/') + relative;
        };
        QCOMPARE(RecordPhoto::FirstPath(data, row), expected(first));
        QCOMPARE(RecordPhoto::SecondPath(data, row), expected(second));
    }

    // The fallback has to load from its resource as a real pixmap, and its path is pinned because
    // the other tests compare shown() with it.
    void fallbackIsAPicture() {
        const QPixmap fallback = RecordPhoto::Fallback();
        QVERIFY(!fallback.isNull());
        QCOMPARE(RecordPhoto::kFallbackPath, QStringLiteral(":/skin/pictures/TopicMaps-X.png"));
    }

    // Without a second file the check box stays hidden, and the loaded pixmap is the red first
    // photo.
    void firstPhotoWithoutASecond() {
        PhotoFixture f(true, false);
        QVERIFY(f.page.showJpegBox()->isHidden());
        QCOMPARE(f.shown(), f.first);
        QVERIFY(!f.page.photo()->picture().isNull());
        QVERIFY(f.page.photo()->picture().toImage().pixelColor(5, 5).red() > 200);
    }

    // With both files the box is shown, and each click toggles between the photos. The box stays
    // visible while the second photo is up.
    void secondPhotoShowsTheCheckBox() {
        PhotoFixture f(true, true);
        QVERIFY(!f.page.showJpegBox()->isHidden());
        QCOMPARE(f.shown(), f.first);
        f.page.showJpegBox()->click();  // chkShowJpegClick
        QCOMPARE(f.shown(), f.second);
        QCOMPARE(f.page.photo()->picture().toImage().pixelColor(5, 5), QColor(Qt::blue));
        QVERIFY(!f.page.showJpegBox()->isHidden());
        f.page.showJpegBox()->click();
        QCOMPARE(f.shown(), f.first);
    }

    // Each row gives whether a second file exists and whether Ctrl is already down, then one key
    // event. It also gives the box state and photo expected afterwards. A Ctrl press checks the
    // box and shows the second photo. A Ctrl release or a Shift press unchecks the box, while
    // another key leaves it checked. Without a second file, a checked box shows the fallback.
    void ctrlSwitchesThePhotos_data() {
        QTest::addColumn<bool>("withSecond");
        QTest::addColumn<bool>("ctrlHeldBefore");  // Ctrl was pressed before the event
        QTest::addColumn<bool>("press");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("held");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("shown");  // "first", "second", "fallback"
        // A default-constructed flag set is empty, the same as Qt::NoModifier.
        const Qt::KeyboardModifiers none;
        const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
        QTest::newRow("Ctrl down")
            << true << false << true << int(Qt::Key_Control) << none << true << "second";
        QTest::newRow("Ctrl up") << true << true << false << int(Qt::Key_Control) << ctrl << false
                                 << "first";
        QTest::newRow("Shift down while Ctrl is held")
            << true << true << true << int(Qt::Key_Shift) << ctrl << false << "first";
        QTest::newRow("another key while Ctrl is held")
            << true << true << true << int(Qt::Key_Down) << ctrl << true << "second";
        QTest::newRow("Shift down")
            << true << false << true << int(Qt::Key_Shift) << none << false << "first";
        QTest::newRow("Ctrl down, no second photo")
            << false << false << true << int(Qt::Key_Control) << none << true << "fallback";
        QTest::newRow("Ctrl up, no second photo")
            << false << true << false << int(Qt::Key_Control) << ctrl << false << "first";
    }
    void ctrlSwitchesThePhotos() {
        QFETCH(bool, withSecond);
        QFETCH(bool, ctrlHeldBefore);
        QFETCH(bool, press);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, held);
        QFETCH(bool, checked);
        QFETCH(QString, shown);
        PhotoFixture f(true, withSecond);
        // For the rows that start with Ctrl held, the press alone must already check the box.
        if (ctrlHeldBefore) {
            f.key(true, Qt::Key_Control, Qt::NoModifier);
            QVERIFY(f.page.showJpegBox()->isChecked());
        }
        f.key(press, Qt::Key(key), held);
        QCOMPARE(f.page.showJpegBox()->isChecked(), checked);
        // "first" and "second" pick the fixture's files, and any other word picks the fallback
        // path.
        const QString expected = shown == QLatin1String("first")    ? f.first
                                 : shown == QLatin1String("second") ? f.second
                                                                    : RecordPhoto::kFallbackPath;
        QCOMPARE(f.shown(), expected);
        QVERIFY(!f.page.photo()->picture().isNull());
        // The box's visibility depends only on whether the second file exists, never on the keys.
        QCOMPARE(f.page.showJpegBox()->isHidden(), !withSecond);
    }

    void missingPhotoShowsTheFallback() {
        PhotoFixture f(false, false);
        QCOMPARE(f.shown(), RecordPhoto::kFallbackPath);
        QVERIFY(!f.page.photo()->picture().isNull());
        QVERIFY(f.page.showJpegBox()->isHidden());
        // The prompter records each message it is asked for, so an empty list means a missing file
        // raises no message box.
        QVERIFY(f.station.prompter.asked().isEmpty());  // nothing is reported
    }

    // The page is shown and exposed first, so the label has its laid-out size. The pixmap must fit
    // inside the label and fill it along one side, which keeps the aspect ratio: a 64×48 picture
    // in a 400×200 label would become 267×200.
    void photoIsScaledIntoTheFrame() {
        PhotoFixture f(true, false);
        f.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        QLabel* item = f.page.photo()->pictureItem();
        QCOMPARE(item->objectName(), QStringLiteral("img1"));
        const QSize shown = item->pixmap().size();
        QVERIFY(!shown.isEmpty());
        QVERIFY(shown.width() <= item->width() && shown.height() <= item->height());
        QVERIFY(shown.width() == item->width() || shown.height() == item->height());
    }

    void photoFollowsTheCurrentRow() {
        PhotoFixture f(true, false);
        // This swipe's 2024/b.jpg is never written, and it is 60 seconds newer, so it becomes row
        // 0.
        f.station.addSwipe(QStringLiteral("2"), QStringLiteral("京A2"), kSwipeTime.addSecs(60), 1,
                           QStringLiteral("2024/b.jpg"));
        f.page.showNewest();  // newest first: the record without a photo file
        QCOMPARE(f.shown(), RecordPhoto::kFallbackPath);
        // Moving the current index to row 1, the older record, must switch the photo without any
        // further call.
        f.page.grid()->selectionModel()->setCurrentIndex(f.page.model()->index(1, 0),
                                                         QItemSelectionModel::ClearAndSelect);
        QCOMPARE(f.shown(), f.first);
    }
};

QTEST_MAIN(DetailPhotoTest)
#include "DetailPhotoTest.moc"
