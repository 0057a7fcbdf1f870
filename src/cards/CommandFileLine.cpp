/*
 * Reads the import's command file one line at a time. ReadCommandFileLine pulls one raw line from
 * a device, capped in length, and ParseCommandFileLine decodes it as UTF-8 or GBK and parses it as
 * a JSON object. The object's CMD picks a SetMem terminal setting, an AddCard card or Other. The
 * field readers accept strings, numbers and booleans under any key, so a value of an unexpected
 * type still maps to text or a number. A line that is not a JSON object is returned as a
 * default-constructed line.
 */
#include "cards/CommandFileLine.h"

#include <QStringDecoder>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/Gbk.h"

namespace station::cards {

namespace {

using Json = nlohmann::json;

// A JSON text up to its first NUL ("\u0000"): the terminals' texts are C strings.
QString StringOf(const Json& value) {
    // Callers pass only string values; get_ref would throw on any other type.
    const std::string& text = value.get_ref<const std::string&>();
    // With no NUL, find gives npos and substr keeps the whole text; "ab\0cd" gives "ab".
    return QString::fromStdString(text.substr(0, text.find('\0')));
}

QString TextOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return QString();
    }
    if (it->is_string()) {
        return StringOf(*it);
    }
    if (it->is_number_integer()) {
        // Unsigned values above the qint64 range print in full rather than wrapping.
        return it->is_number_unsigned() ? QString::number(it->get<quint64>())
                                        : QString::number(it->get<qint64>());
    }
    if (it->is_number_float()) {
        // 15 significant digits, so 0.1 prints "0.1"; 'g' may use an exponent, as 1e20 gives
        // "1e+20".
        return QString::number(it->get<double>(), 'g', 15);
    }
    if (it->is_boolean()) {
        return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    }
    // Null, arrays and objects read as empty text, just as a missing key does.
    return QString();
}

// Whole numbers; a fraction is cut toward zero and a value out of range reads as 0.
qint64 NumberOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return 0;
    }
    double value = 0;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned()) {
            const quint64 unsignedValue = it->get<quint64>();
            // Values above the qint64 maximum read as 0 rather than wrapping negative.
            return unsignedValue > quint64(std::numeric_limits<qint64>::max())
                       ? 0
                       : qint64(unsignedValue);
        }
        return it->get<qint64>();
    }
    if (it->is_number_float()) {
        value = it->get<double>();
    } else if (it->is_string()) {
        bool ok = false;
        const QString text = StringOf(*it).trimmed();
        // Integer text is tried first, so "12345678901234567" keeps digits a double would round.
        const qint64 whole = text.toLongLong(&ok);
        if (ok) {
            return whole;
        }
        // Then as a double: " 3.9 " reads 3 after the cut toward zero.
        value = text.toDouble(&ok);
        if (!ok) {
            return 0;
        }
    } else if (it->is_boolean()) {
        return it->get<bool>() ? 1 : 0;
    } else {
        return 0;
    }
    // NaN, infinities and magnitudes from 9e18 up read as 0, which keeps the cast below within
    // qint64.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) {
        return 0;
    }
    return qint64(std::trunc(value));
}

// Config's number columns hold 32 bits.
int IntOf(const Json& object, const char* key) {
    const qint64 value = NumberOf(object, key);
    // 3000000000 does not fit 32 bits and reads as 0.
    return value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()
               ? 0
               : int(value);
}

QString Decoded(const QByteArray& bytes, bool utf8Marked) {
    if (utf8Marked) {
        // Decodes the whole line in one go; on any invalid byte it falls back to GBK instead of
        // keeping replacement characters.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (!decoder.hasError()) {
            return text;
        }
    }
    return FromGbk(bytes);
}

}  // namespace

std::optional<CommandFileLineBytes> ReadCommandFileLine(QIODevice& device) {
    CommandFileLineBytes line;
    qint64 length = 0;
    char piece[16 * 1024];
    for (;;) {
        // Reads at most sizeof piece - 1 bytes and stops after a newline, so a long line arrives
        // over several pieces joined here.
        const qint64 read = device.readLine(piece, sizeof piece);
        if (read <= 0) {
            // Nothing read at the device's end ends the line; a failed read before the end gives
            // nullopt.
            if (!device.atEnd()) {
                return std::nullopt;
            }
            break;
        }
        length += read;
        // Past the cap the bytes are dropped but reading continues to the newline, so the next
        // call starts on the next line; tooLong marks this one.
        if (length > kMaxCommandLineBytes) {
            line.tooLong = true;
            line.bytes.clear();
        } else {
            line.bytes.append(piece, read);
        }
        // read is at least 1 here, so piece[read - 1] is the last byte read.
        if (piece[read - 1] == '\n') {
            break;
        }
    }
    // Strips every trailing \n and \r, so a line ending in "\r\n" comes back clean.
    while (line.bytes.endsWith('\n') || line.bytes.endsWith('\r')) {
        line.bytes.chop(1);
    }
    return line;
}

CommandFileLine ParseCommandFileLine(const QByteArray& bytes, bool utf8Marked) {
    CommandFileLine line;
    const std::string utf8 = Decoded(bytes, utf8Marked).toStdString();
    // With exceptions off, bad JSON gives a discarded value, which is not an object, so the check
    // below returns the default line.
    const Json object = Json::parse(utf8, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) {
        return line;
    }
    const QString command = TextOf(object, "CMD");
    // CMD is compared exactly, letter case included.
    if (command == QLatin1String("SetMem")) {
        line.kind = CommandFileLine::Kind::SetMem;
        line.terminal.machine = TextOf(object, "Dst");
        line.terminal.brushBetween = IntOf(object, "BrushBetween");
        line.terminal.morningStart = TextOf(object, "Class1");
        line.terminal.eveningStart = TextOf(object, "Class2");
        line.terminal.nightStart = TextOf(object, "Class3");
        line.terminal.addr = IntOf(object, "Addr");
    } else if (command == QLatin1String("AddCard")) {
        line.kind = CommandFileLine::Kind::AddCard;
        line.card.cardId = TextOf(object, "CardID");
        line.card.plateNo = TextOf(object, "PlateNo");
        // Yes only when the value reads as exactly 1: "1.7" cuts to 1 and is yes, 2 is no.
        line.card.used = NumberOf(object, "Used") == 1;
        line.card.driver = TextOf(object, "Driver");
        line.card.tel = TextOf(object, "Tel");
        line.card.groupName = TextOf(object, "grpName");
    } else {
        line.kind = CommandFileLine::Kind::Other;
    }
    return line;
}

}  // namespace station::cards
