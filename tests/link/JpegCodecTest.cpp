// The direct JPEG codec against Qt's JPEG plug-in: for the photos it takes, the same pixels and
// resolution in and the same bytes out; everything else is left to the plug-in.
// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
// clang-format on

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>
#include <cstdlib>

#include "link/JpegCodec.h"

using namespace station::link;

namespace {

// A photo-like picture: shading with noise, so every block holds detail.
QImage Noisy(int width, int height) {
    // RGB32 keeps each pixel in one 32-bit QRgb word, which is what the scan-line casts here and
    // in Written rely on and what SameMemory compares at four bytes a pixel.
    QImage picture(width, height, QImage::Format_RGB32);
    // The fixed seed makes every call with the same size give the same picture, so a data row and
    // its test body work on identical pixels.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(40));
            // Noise of 0 to 39 is added before each channel wraps at 256; for example x = 300, y =
            // 0, noise = 10 gives red 310 % 256 = 54, green 10 and blue 310 / 3 % 256 = 103.
            line[x] = qRgb((x + noise) % 256, (y * 2 + noise) % 256, (x + y + noise) / 3 % 256);
        }
    }
    return picture;
}

// Settings handed to Written; the defaults give an RGB, baseline, 4:2:0 file with density unit 0
// and a 1:1 ratio, and no comment or APP2 marker.
struct Shape {
    J_COLOR_SPACE space = JCS_RGB;
    // Written applies the two sampling factors only to RGB pictures; grey and CMYK keep libjpeg's
    // defaults.
    int hSampling = 2;  // of the first component
    int vSampling = 2;
    bool progressive = false;
    int densityUnit = 0;
    int xDensity = 1;
    int yDensity = 1;
    QByteArray comment;
    QByteArray app2;
};

// Sampled, WithDensity and InSpace each start from a default Shape and change one group of
// settings, so a row differs from the plain file in one respect.
Shape Sampled(int h, int v, bool progressive = false) {
    Shape shape;
    shape.hSampling = h;
    shape.vSampling = v;
    shape.progressive = progressive;
    return shape;
}

Shape WithDensity(int unit, int x, int y) {
    Shape shape;
    shape.densityUnit = unit;
    shape.xDensity = x;
    shape.yDensity = y;
    return shape;
}

Shape InSpace(J_COLOR_SPACE space) {
    Shape shape;
    shape.space = space;
    return shape;
}

// A JPEG file of `picture` as libjpeg itself writes it with `shape`.
QByteArray Written(const QImage& picture, const Shape& shape) {
    // libjpeg needs this order: size, component count and in_color_space before jpeg_set_defaults,
    // because the defaults are chosen from the colour space; overrides after that, then start,
    // markers, scan lines, finish.
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // jpeg_mem_dest allocates the output buffer itself and fills in out and size by the time
    // compression finishes; the buffer is released with std::free after it is copied.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(picture.width());
    info.image_height = JDIMENSION(picture.height());
    const bool grey = shape.space == JCS_GRAYSCALE;
    const bool cmyk = shape.space == JCS_CMYK;
    // One byte a pixel for grey, four for CMYK, three for RGB.
    info.input_components = grey ? 1 : cmyk ? 4 : 3;
    info.in_color_space = shape.space;
    jpeg_set_defaults(&info);
    if (!grey && !cmyk) {
        info.comp_info[0].h_samp_factor = shape.hSampling;
        info.comp_info[0].v_samp_factor = shape.vSampling;
    }
    info.density_unit = UINT8(shape.densityUnit);
    info.X_density = UINT16(shape.xDensity);
    info.Y_density = UINT16(shape.yDensity);
    if (shape.progressive) {
        jpeg_simple_progression(&info);
    }
    // Quality 80 with baseline forced, so quantisation values stay within 8 bits.
    jpeg_set_quality(&info, 80, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (!shape.comment.isEmpty()) {
        // Markers are only accepted after jpeg_start_compress and before the first scan line,
        // which is why both are written here.
        jpeg_write_marker(&info, JPEG_COM,
                          reinterpret_cast<const JOCTET*>(shape.comment.constData()),
                          unsigned(shape.comment.size()));
    }
    if (!shape.app2.isEmpty()) {
        jpeg_write_marker(&info, JPEG_APP0 + 2,
                          reinterpret_cast<const JOCTET*>(shape.app2.constData()),
                          unsigned(shape.app2.size()));
    }
    // One row buffer is reused for every line, sized to the component count.
    QByteArray line(picture.width() * info.input_components, '\0');
    while (info.next_scanline < info.image_height) {
        const auto* pixels =
            reinterpret_cast<const QRgb*>(picture.constScanLine(int(info.next_scanline)));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = pixels[x];
            if (grey) {
                line[x] = char(qGray(p));
            } else {
                // RGB takes the first three values; CMYK takes all four, the fourth being 255
                // minus the grey level, so every channel carries picture detail.
                const int values[4] = {qRed(p), qGreen(p), qBlue(p), 255 - qGray(p)};
                for (int c = 0; c < info.input_components; ++c) {
                    line[x * info.input_components + c] = char(values[c]);
                }
            }
        }
        auto* row = reinterpret_cast<JSAMPROW>(line.data());
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied out before std::free releases libjpeg's buffer.
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// The reference decode forces Qt's JPEG plug-in with no format guessing and no automatic rotation,
// so both sides decode the same stored pixels.
QImage PluginRead(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    return reader.read();
}

// An empty array means the plug-in failed; encodesAsThePlugin checks for that before comparing.
QByteArray PluginWrite(const QImage& picture, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    return writer.write(picture) ? bytes : QByteArray();
}

// Every byte of every line, the unused alpha byte of RGB32 included.
bool SameMemory(const QImage& a, const QImage& b) {
    // Format and size must match first, because the loop compares width times four bytes a row and
    // leaves out any padding past the last pixel.
    if (a.format() != b.format() || a.size() != b.size()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        if (memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The declaration lets Shape serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Shape)

class JpegCodecTest : public QObject {
    Q_OBJECT

private slots:
    void decodesPlainPhotosAsThePlugin_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Shape>("shape");
        // The rows cover 4:2:0, 4:4:4 at a size that is no whole number of blocks, progressive
        // 4:2:2, and JFIF density units 1 (dots per inch) and 2 (dots per cm).
        QTest::newRow("4:2:0, no resolution") << QSize(640, 480) << Shape{};
        QTest::newRow("4:4:4, odd size") << QSize(317, 211) << Sampled(1, 1);
        QTest::newRow("4:2:2, progressive") << QSize(160, 120) << Sampled(2, 1, true);
        QTest::newRow("dots per inch") << QSize(64, 48) << WithDensity(1, 72, 300);
        QTest::newRow("dots per cm") << QSize(64, 48) << WithDensity(2, 28, 118);
    }
    void decodesPlainPhotosAsThePlugin() {
        QFETCH(QSize, size);
        QFETCH(Shape, shape);
        const QByteArray bytes = Written(Noisy(size.width(), size.height()), shape);
        const QImage expected = PluginRead(bytes);
        QVERIFY(!expected.isNull());
        const std::optional<QImage> decoded = DecodePlainJpeg(bytes);
        QVERIFY(decoded);
        // The direct decoder must match the plug-in in image format and in every pixel byte, not
        // only in how the pixels look.
        QVERIFY(SameMemory(*decoded, expected));
        QCOMPARE(decoded->dotsPerMeterX(), expected.dotsPerMeterX());
        QCOMPARE(decoded->dotsPerMeterY(), expected.dotsPerMeterY());
    }

    void leavesOtherFilesToThePlugin_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QImage picture = Noisy(64, 48);
        const QByteArray plain = Written(picture, Shape{});
        // Each row must make DecodePlainJpeg give nullopt: grey and CMYK colour, a COM or APP2
        // marker, a file cut in half, bytes that start with the JPEG start marker but go on as
        // text, and nothing at all.
        QTest::newRow("grey") << Written(picture, InSpace(JCS_GRAYSCALE));
        QTest::newRow("CMYK") << Written(picture, InSpace(JCS_CMYK));
        Shape comment;
        comment.comment = "Description: a note";
        QTest::newRow("comment") << Written(picture, comment);
        Shape profile;
        // The explicit length 14 keeps the embedded NUL and the two bytes after the 11-character
        // name; built from the bare literal, the array would end at the first NUL.
        profile.app2 = QByteArray("ICC_PROFILE\0\1\1", 14) + QByteArray(128, 'x');
        QTest::newRow("colour profile") << Written(picture, profile);
        QTest::newRow("cut short") << plain.left(plain.size() / 2);
        // The length 20 counts the two marker bytes and the 18 characters of text.
        QTest::newRow("not a JPEG") << QByteArray("\xFF\xD8 not really a jpeg", 20);
        QTest::newRow("empty") << QByteArray();
    }
    void leavesOtherFilesToThePlugin() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!DecodePlainJpeg(bytes));
    }

    void encodesAsThePlugin_data() {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("dotsPerMeterX");
        QTest::addColumn<int>("dotsPerMeterY");
        // 2835 dots per metre is about 72 dpi and 11811 about 300 dpi; 2800 and 11800 are exactly
        // 28 and 118 dots per cm; a 0 leaves the picture's own resolution untouched.
        QTest::newRow("90, default resolution") << 90 << 0 << 0;
        QTest::newRow("60, 72 dpi") << 60 << 2835 << 2835;
        QTest::newRow("100, 300 by 72 dpi") << 100 << 11811 << 2835;
        QTest::newRow("75, whole dots per cm") << 75 << 2800 << 11800;
        QTest::newRow("above 100") << 150 << 0 << 0;
    }
    void encodesAsThePlugin() {
        QFETCH(int, quality);
        QFETCH(int, dotsPerMeterX);
        QFETCH(int, dotsPerMeterY);
        QImage picture = Noisy(333, 250);
        // The resolution is only set when the row gives one, so the first and last rows test the
        // QImage default.
        if (dotsPerMeterX > 0) {
            picture.setDotsPerMeterX(dotsPerMeterX);
            picture.setDotsPerMeterY(dotsPerMeterY);
        }
        const QByteArray expected = PluginWrite(picture, quality);
        QVERIFY(!expected.isEmpty());
        const std::optional<QByteArray> encoded = EncodePlainJpeg(picture, quality);
        QVERIFY(encoded);
        // The direct encoder has to give the very bytes the plug-in writes, markers and resolution
        // fields included.
        QCOMPARE(*encoded, expected);
    }

    void leavesOtherPicturesToThePlugin() {
        QImage withText = Noisy(32, 32);
        withText.setText(QStringLiteral("Description"), QStringLiteral("note"));
        // Pictures carrying a text entry, pictures with alpha, a negative quality and a null
        // picture must all get nullopt.
        QVERIFY(!EncodePlainJpeg(withText, 90));
        QVERIFY(!EncodePlainJpeg(Noisy(32, 32).convertToFormat(QImage::Format_ARGB32), 90));
        QVERIFY(!EncodePlainJpeg(Noisy(32, 32), -1));
        QVERIFY(!EncodePlainJpeg(QImage(), 90));
    }
};

QTEST_MAIN(JpegCodecTest)
#include "JpegCodecTest.moc"
