/*
 * Decodes and encodes JPEG through libjpeg, for plain pictures only: 8-bit, three-component YCbCr
 * input without comment, APP1 or APP2 markers, and RGB32 output without texts or a colour space;
 * anything else returns none. libjpeg errors long-jump back into Decode or Encode, which return
 * false, and the public functions then destroy the libjpeg state. Pixels pass directly between
 * libjpeg and QImage rows as BGRX, which matches RGB32 memory only on little-endian machines.
 */
#include "link/JpegCodec.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
// clang-format on

#include <QColorSpace>
#include <csetjmp>
#include <cstdlib>

namespace station::link {

namespace {

// Bigger pictures go to the plug-in, which applies its own allocation limit.
constexpr qint64 kMaxPictureBytes = 64 * 1024 * 1024;

// libjpeg is handed a pointer to pub, the first member, so JumpOnError can cast it back to reach
// the jump buffer.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process; the longjmp makes setjmp in
// Decode or Encode return 1.
[[noreturn]] void JumpOnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Silences libjpeg's messages. Warnings are still counted in num_warnings, which Decode checks.
void Quiet(j_common_ptr) {}

void Prepare(ErrorManager& errors) {
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = &JumpOnError;
    errors.pub.output_message = &Quiet;
}

// Markers the plug-in turns into picture data (comments into texts, colour profiles into a colour
// space, Exif into a transformation), some of which it writes back.
bool HasMarkersThePluginReads(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_COM || marker->marker == JPEG_APP0 + 1 ||
            marker->marker == JPEG_APP0 + 2) {
            return true;
        }
    }
    return false;
}

// Between setjmp and the return only objects made before it are used, so a jump out of libjpeg
// skips no destructor.
bool Decode(jpeg_decompress_struct* info, ErrorManager* errors, const QByteArray* bytes,
            QImage* picture) {
    if (setjmp(errors->jump)) {
        return false;
    }
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes->constData()),
                 static_cast<unsigned long>(bytes->size()));
    // Each marker is kept up to 0xFFFF bytes, the most one can hold, so HasMarkersThePluginReads
    // can find them after the header.
    jpeg_save_markers(info, JPEG_COM, 0xFFFF);
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    // The size check uses four bytes per pixel: 4096 × 4096 × 4 is exactly 64 MiB and passes,
    // while 4097 × 4096 is refused.
    if (info->num_components != 3 || info->jpeg_color_space != JCS_YCbCr ||
        info->data_precision != 8 || HasMarkersThePluginReads(*info) ||
        qint64(info->image_width) * info->image_height * 4 > kMaxPictureBytes) {
        return false;
    }
    // As the plug-in reads at its default quality.
    info->out_color_space = JCS_EXT_BGRX;
    info->dct_method = JDCT_ISLOW;
    info->do_fancy_upsampling = TRUE;
    jpeg_start_decompress(info);
    *picture = QImage(int(info->output_width), int(info->output_height), QImage::Format_RGB32);
    // A null picture means the allocation failed.
    if (picture->isNull()) {
        return false;
    }
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = picture->scanLine(int(info->output_scanline));
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    // Even a full decode is dropped when libjpeg counted a warning.
    if (errors->pub.num_warnings > 0) {
        return false;  // damaged data: the plug-in decides what to make of it
    }
    // Unit 1 is dots per inch and 2 dots per centimetre; 96 dpi becomes int(100 × 96 / 2.54) =
    // 3779 dots per metre. Unit 0 leaves QImage's default.
    if (info->density_unit == 1) {
        picture->setDotsPerMeterX(int(100. * info->X_density / 2.54));
        picture->setDotsPerMeterY(int(100. * info->Y_density / 2.54));
    } else if (info->density_unit == 2) {
        picture->setDotsPerMeterX(int(100. * info->X_density));
        picture->setDotsPerMeterY(int(100. * info->Y_density));
    }
    return true;
}

bool Encode(jpeg_compress_struct* info, ErrorManager* errors, const QImage* picture, int quality,
            unsigned char** out, unsigned long* size) {
    if (setjmp(errors->jump)) {
        return false;
    }
    // libjpeg allocates the output with malloc, grows it as needed and writes its address and size
    // back; EncodePlainJpeg frees it.
    jpeg_mem_dest(info, out, size);
    info->image_width = JDIMENSION(picture->width());
    info->image_height = JDIMENSION(picture->height());
    info->input_components = 4;
    info->in_color_space = JCS_EXT_BGRX;
    // Comes after in_color_space, since jpeg_set_defaults derives its settings from it.
    jpeg_set_defaults(info);
    // The resolution as the plug-in writes it: in the unit that keeps it closer.
    const int dpmX = picture->dotsPerMeterX();
    const int dpmY = picture->dotsPerMeterY();
    const qreal diffInch = qAbs(dpmX * 2.54 / 100. - qRound(dpmX * 2.54 / 100.)) +
                           qAbs(dpmY * 2.54 / 100. - qRound(dpmY * 2.54 / 100.));
    const qreal diffCm =
        (qAbs(dpmX / 100. - qRound(dpmX / 100.)) + qAbs(dpmY / 100. - qRound(dpmY / 100.))) * 2.54;
    // For 3780 dots per metre: 96.012 dpi misses 96 by 0.012 per axis (0.024 in all), while 37.8
    // per cm misses 38 by 0.2 per axis, scaled by 2.54 to 1.016, so inches win and 96 is written.
    // (dpm + 50) / 100 below rounds to the nearest centimetre.
    if (diffInch < diffCm) {
        info->density_unit = 1;
        info->X_density = UINT16(qRound(dpmX * 2.54 / 100.));
        info->Y_density = UINT16(qRound(dpmY * 2.54 / 100.));
    } else {
        info->density_unit = 2;
        info->X_density = UINT16((dpmX + 50) / 100);
        info->Y_density = UINT16((dpmY + 50) / 100);
    }
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        // libjpeg's row type is not const, but compression only reads the rows.
        auto* row = const_cast<JSAMPROW>(picture->constScanLine(int(info->next_scanline)));
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

}  // namespace

std::optional<QImage> DecodePlainJpeg(const QByteArray& bytes) {
    // Empty input also gives none without touching libjpeg.
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN || bytes.isEmpty()) {
        return std::nullopt;
    }
    QImage picture;
    ErrorManager errors;
    Prepare(errors);
    jpeg_decompress_struct info;
    info.err = &errors.pub;
    jpeg_create_decompress(&info);
    const bool decoded = Decode(&info, &errors, &bytes, &picture);
    jpeg_destroy_decompress(&info);
    if (!decoded) {
        return std::nullopt;
    }
    return picture;
}

std::optional<QByteArray> EncodePlainJpeg(const QImage& picture, int quality) {
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN || picture.isNull() ||
        picture.format() != QImage::Format_RGB32 || !picture.textKeys().isEmpty() ||
        picture.colorSpace().isValid() || quality < 0) {
        return std::nullopt;
    }
    ErrorManager errors;
    Prepare(errors);
    jpeg_compress_struct info;
    info.err = &errors.pub;
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Quality above 100 is clamped to 100; below 0 was refused above.
    const bool encoded = Encode(&info, &errors, &picture, qMin(quality, 100), &out, &size);
    jpeg_destroy_compress(&info);
    std::optional<QByteArray> bytes;
    if (encoded && out) {
        bytes = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    }
    // Freed in every case, also after a failure where libjpeg may already have allocated; free on
    // null does nothing.
    std::free(out);
    return bytes;
}

}  // namespace station::link
