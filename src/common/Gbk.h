#pragma once

#include <QByteArray>
#include <QString>

namespace station {

// The one place that converts between text and code page 936 (GBK), the terminals' and the
// command files' encoding. Both functions are thread-safe and never fail: a character GBK cannot
// hold is written as "?", and a byte sequence that is not GBK is read as U+FFFD, after which
// decoding goes on with the next byte.
QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& gbk);

}  // namespace station
