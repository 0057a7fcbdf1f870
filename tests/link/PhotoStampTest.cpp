// The stamp on copied photos: real JPEG files in and out, the text where it belongs, failures
// answered with false.
#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include "link/PhotoStamp.h"

using namespace station::link;

namespace {

// Every test picture is filled with this colour, so pixels near it count as untouched.
const QColor kBackground(30, 80, 160);
const QString kStamp = QStringLiteral("2024-01-31 08:00:00 京A12345");

QImage Plain(int width = 640, int height = 480) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(kBackground);
    return picture;
}

// Quality 95 keeps the JPEG close enough to the flat fill that the tolerance checks below still
// hold after recompression.
QByteArray JpegBytes(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 95);
    return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Wide thresholds are needed because JPEG compression blurs the stamp's pure white and black.
bool NearWhite(QRgb p) {
    return qRed(p) > 220 && qGreen(p) > 220 && qBlue(p) > 220;
}
bool NearBlack(QRgb p) {
    return qRed(p) < 50 && qGreen(p) < 50 && qBlue(p) < 50;
}
// The default tolerance of 12 per channel absorbs the JPEG noise that a flat area picks up.
bool NearBackground(QRgb p, int tolerance = 12) {
    return qAbs(qRed(p) - kBackground.red()) <= tolerance &&
           qAbs(qGreen(p) - kBackground.green()) <= tolerance &&
           qAbs(qBlue(p) - kBackground.blue()) <= tolerance;
}

// Where the white and the black ink of a stamped picture lie.
struct Ink {
    QRect white;
    int blackPixels = 0;
};

// Scans every pixel. It grows one rectangle around all near-white pixels, starting from an empty
// QRect so the first hit defines it, and it counts near-black ones. A picture with no white leaves
// the rectangle invalid.
Ink FindInk(const QImage& picture) {
    Ink ink;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (NearWhite(p)) {
                ink.white = ink.white.united(QRect(x, y, 1, 1));
            } else if (NearBlack(p)) {
                ++ink.blackPixels;
            }
        }
    }
    return ink;
}

// Checks a stamped file: a JPEG of the source's size, white text with a black shadow near the
// top-left corner, the rest of the picture untouched.
void VerifyStamped(const QString& path, QSize size) {
    // The file's content has to be JPEG whatever the target's name, and the picture keeps the
    // source's size.
    QCOMPARE(QImageReader::imageFormat(path), QByteArray("jpeg"));
    const QImage picture(path);
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), size);
    const Ink ink = FindInk(picture);
    QVERIFY2(ink.white.isValid(), "no white text");
    QVERIFY2(ink.blackPixels > 20, "no shadow");
    // The text's cell starts at (80, 8); a 40-point line reaches well below y 30.
    QVERIFY2(ink.white.left() >= 78 && ink.white.left() < 110,
             qPrintable(QString::number(ink.white.left())));
    QVERIFY2(ink.white.top() >= 8 && ink.white.top() < 40,
             qPrintable(QString::number(ink.white.top())));
    QVERIFY2(ink.white.bottom() > 35 && ink.white.bottom() < 80,
             qPrintable(QString::number(ink.white.bottom())));
    QVERIFY2(ink.white.right() > 300, qPrintable(QString::number(ink.white.right())));
    // The sampled points lie far from the text, including (40, 200) left of the text cell and well
    // below it, to show that only the stamp area changes.
    for (const QPoint corner : {QPoint(size.width() - 1, size.height() - 1),
                                QPoint(size.width() - 20, size.height() - 20),
                                QPoint(5, size.height() - 5), QPoint(40, 200)}) {
        QVERIFY2(NearBackground(picture.pixel(corner)),
                 qPrintable(QStringLiteral("changed at %1,%2").arg(corner.x()).arg(corner.y())));
    }
}

}  // namespace

class PhotoStampTest : public QObject {
    Q_OBJECT

private slots:
    // No JPEG is involved here, so untouched pixels keep the exact background. (79, 7) lies one
    // pixel left of and above the text cell's corner.
    void stampsInMemory() {
        QImage picture = Plain();
        StampPhoto(picture, kStamp);
        QCOMPARE(picture.size(), QSize(640, 480));
        const Ink ink = FindInk(picture);
        QVERIFY(ink.white.isValid());
        QVERIFY(ink.white.left() >= 79);
        QVERIFY(ink.white.top() >= 8);
        QVERIFY(ink.blackPixels > 20);
        QCOMPARE(picture.pixel(639, 479), kBackground.rgb());
        QCOMPARE(picture.pixel(79, 7), kBackground.rgb());
    }

    // Empty text must draw neither the white text nor its shadow.
    void emptyTextLeavesThePicture() {
        QImage picture = Plain(200, 100);
        StampPhoto(picture, QString());
        QCOMPARE(picture.size(), QSize(200, 100));
        const Ink ink = FindInk(picture);
        QVERIFY(!ink.white.isValid());
        QCOMPARE(ink.blackPixels, 0);
    }

    void nullPictureStaysNull() {
        QImage picture;
        StampPhoto(picture, kStamp);
        QVERIFY(picture.isNull());
    }

    // A 60-pixel-wide picture ends before the text cell's left edge at 80, so nothing is drawn,
    // and stamping must not fail or grow the picture.
    void smallPictureIsClipped() {
        QImage picture = Plain(60, 30);
        StampPhoto(picture, kStamp);
        QCOMPARE(picture.size(), QSize(60, 30));
        QVERIFY(!FindInk(picture).white.isValid());  // the text starts right of it
    }

    // The target's old non-image content is replaced by a stamped JPEG, the non-ASCII file name
    // works, and the source file stays unstamped.
    void stampsFileOverwritingTarget() {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.jpg"));
        const QString target = dir.filePath(QStringLiteral("目标.jpg"));
        QVERIFY(WriteFile(source, JpegBytes(Plain())));
        QVERIFY(WriteFile(target, QByteArray("old content")));
        QVERIFY(StampPhotoFile(source, target, kStamp));
        VerifyStamped(target, QSize(640, 480));
        QCOMPARE(QImageReader::imageFormat(source), QByteArray("jpeg"));  // source untouched
        QVERIFY(!FindInk(QImage(source)).white.isValid());
    }

    // StampPhotoFile runs on a plain std::thread while the application object lives on the main
    // thread, and it still has to produce the full stamp.
    void stampsFileOnAWorkerThread() {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.jpg"));
        const QString target = dir.filePath(QStringLiteral("target.jpg"));
        QVERIFY(WriteFile(source, JpegBytes(Plain(800, 600))));
        bool ok = false;
        std::thread worker([&] { ok = StampPhotoFile(source, target, kStamp); });
        worker.join();
        QVERIFY(ok);
        VerifyStamped(target, QSize(800, 600));
    }

    void stampsStreamFromItsStart_data() {
        QTest::addColumn<bool>("openFirst");
        QTest::newRow("open, read position at the end") << true;
        QTest::newRow("closed") << false;
    }
    // Whether the buffer arrives closed or open with its read position at the end, the whole JPEG
    // has to be read from its first byte.
    void stampsStreamFromItsStart() {
        QFETCH(bool, openFirst);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("stream.jpg"));
        QByteArray bytes = JpegBytes(Plain(320, 240));
        QBuffer buffer(&bytes);
        if (openFirst) {
            QVERIFY(buffer.open(QIODevice::ReadOnly));
            QVERIFY(buffer.seek(bytes.size()));
        }
        QVERIFY(StampPhotoStream(buffer, target, kStamp));
        VerifyStamped(target, QSize(320, 240));
    }

    void failuresAnswerFalse_data() {
        // The markers "jpeg" and "png" are replaced below by real encoded pictures. Any other
        // bytes are written to the source as they are.
        QTest::addColumn<QByteArray>("sourceBytes");  // empty: no source file at all
        QTest::addColumn<QString>("target");          // below the temporary folder
        // Each row has to fail on all three paths, file, stream and deferred sync, and leave no
        // file at the target.
        QTest::newRow("missing source") << QByteArray() << "out.jpg";
        QTest::newRow("garbage source")
            << QByteArray("\xFF\xD8 not really a jpeg \x00\x01", 24) << "out.jpg";
        QTest::newRow("a PNG, not a JPEG") << QByteArray("png") << "out.jpg";
        QTest::newRow("target in a missing folder") << QByteArray("jpeg") << "missing/out.jpg";
        QTest::newRow("target is a folder") << QByteArray("jpeg") << "folder";
    }
    void failuresAnswerFalse() {
        QFETCH(QByteArray, sourceBytes);
        QFETCH(QString, target);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QByteArray jpeg = JpegBytes(Plain());
        QByteArray bytes = sourceBytes;
        // The markers turn into a valid JPEG for the target rows and into a PNG for the row that
        // checks refusal of a format other than JPEG.
        if (sourceBytes == "jpeg") {
            bytes = jpeg;
        } else if (sourceBytes == "png") {
            QBuffer buffer(&bytes);
            bytes.clear();
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(Plain().save(&buffer, "PNG"));
        }
        const QString source = dir.filePath(QStringLiteral("in.jpg"));
        // With no bytes no source file is written at all, which is the missing source case.
        if (!bytes.isEmpty()) {
            QVERIFY(WriteFile(source, bytes));
        }
        const QString targetPath = dir.filePath(target);
        QVERIFY(!StampPhotoFile(source, targetPath, kStamp));
        QVERIFY(!QFileInfo(targetPath).isFile());

        // The stream is handed over unopened and reads the same bytes that the file path was
        // given.
        QBuffer stream(&bytes);
        QVERIFY(!StampPhotoStream(stream, targetPath, kStamp));
        QVERIFY(!QFileInfo(targetPath).isFile());

        // A failed deferred stamp must not add the target to the pending list.
        PendingPhotoSync pending;
        QVERIFY(!StampPhotoFile(source, targetPath, kStamp, pending));
        QVERIFY(!QFileInfo(targetPath).isFile());
        QCOMPARE(pending.files(), QStringList());
        // No half-written file stays behind.
        QStringList expected{QStringLiteral("folder")};
        if (!bytes.isEmpty()) {
            expected << QStringLiteral("in.jpg");
        }
        // Listing hidden entries too shows that no temporary or partial file remains beside folder
        // and the source.
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 expected);
    }

    // With PendingPhotoSync, stamped files are listed in the order they were written until sync()
    // runs. A successful sync empties the list, and a second sync with nothing listed still
    // answers true.
    void deferredStampIsListedUntilSynced() {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.jpg"));
        const QString target = dir.filePath(QStringLiteral("目标.jpg"));
        const QString fresh = dir.filePath(QStringLiteral("new.png"));
        QVERIFY(WriteFile(source, JpegBytes(Plain())));
        QVERIFY(WriteFile(target, QByteArray("old content")));
        // Owner, group and others only (the "user" flags repeat the owner's for the owner).
        const auto mode = [](const QString& path) { return QFile::permissions(path) & 0x7077; };
        const QFileDevice::Permissions readable =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        // Narrow, unusual permissions on the old target show that replacing the file keeps its
        // mode rather than applying a default one.
        QVERIFY(QFile::setPermissions(target, readable));
        PendingPhotoSync pending;
        QVERIFY(StampPhotoFile(source, target, kStamp, pending));
        QVERIFY(StampPhotoFile(source, fresh, kStamp, pending));
        VerifyStamped(target, QSize(640, 480));
        VerifyStamped(fresh, QSize(640, 480));
        QCOMPARE(mode(target), readable);  // a replaced file keeps its own
        QCOMPARE(pending.files(), QStringList({target, fresh}));
        QVERIFY(pending.sync());
        QCOMPARE(pending.files(), QStringList());
        QVERIFY(pending.sync());  // nothing left to do

        // A listed file that can no longer be opened cannot be synced.
        QVERIFY(StampPhotoFile(source, fresh, kStamp, pending));
        QVERIFY(QFile::remove(fresh));
        // A sync that fails on a deleted file answers false, yet it still clears the list, so the
        // file is not retried.
        QVERIFY(!pending.sync());
        QCOMPARE(pending.files(), QStringList());
    }

    // When the source cannot be decoded, the existing target keeps its old bytes.
    void failedStampLeavesAnExistingTarget() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("keep.jpg"));
        QVERIFY(WriteFile(target, QByteArray("keep me")));
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("bad.jpg")), QByteArray("garbage")));
        QVERIFY(!StampPhotoFile(dir.filePath(QStringLiteral("bad.jpg")), target, kStamp));
        QCOMPARE(ReadFile(target), QByteArray("keep me"));
    }

    // A device opened only for writing cannot be read, so the stream path has to refuse it and
    // answer false.
    void writeOnlyStreamIsRefused() {
        QTemporaryDir dir;
        QByteArray bytes = JpegBytes(Plain());
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(!StampPhotoStream(buffer, dir.filePath(QStringLiteral("out.jpg")), kStamp));
    }
};

// A full application object is created here, unlike the guiless message tests, because these tests
// draw text onto images.
QTEST_MAIN(PhotoStampTest)
#include "PhotoStampTest.moc"
