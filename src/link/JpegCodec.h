#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace station::link {

// libjpeg straight into and out of a picture's RGB32 memory, without the per-line conversions of
// Qt's JPEG plug-in. For what they take (plain colour photos) they give exactly what the plug-in
// gives: the same pixels and resolution when decoding, the same file bytes when encoding. For
// anything else (grey or CMYK pictures, comments, colour profiles or Exif data, damaged data,
// texts or a colour space on the picture) they give nothing, and the caller uses the plug-in.
// Safe on any thread.
std::optional<QImage> DecodePlainJpeg(const QByteArray& bytes);
std::optional<QByteArray> EncodePlainJpeg(const QImage& picture, int quality);

}  // namespace station::link
