/*
 * Wraps an nlohmann ordered_json object behind a QString-keyed interface for device messages.
 * Parsing turns GBK bytes into text and rejects blank or over-deep input before the JSON parser
 * sees it. Every parser exception becomes nullopt plus an error text. Readers look a key up once
 * and convert whatever JSON type they find, so missing or mistyped values fall back to "", 0 or
 * false instead of throwing. Writers go through object(), which recreates an empty object after a
 * move, and serialising replaces invalid UTF-8 instead of throwing.
 */
#include "link/Message.h"

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "common/Gbk.h"

namespace station::link {

using Json = nlohmann::ordered_json;

namespace {

// Messages are flat; this much nesting is plenty and keeps the recursive writer and the
// comparison far from the stack's end on hostile input.
constexpr int kMaxDepth = 64;

void SetError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

// Deepest nesting of brackets outside strings, stopping early once the limit is passed.
int NestingDepth(const std::string& text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets inside strings are skipped, including after an escaped quote: for {"a":"[\"["} the
    // result is 1. Closers without an opener only lower the count, and the parser rejects such
    // text later.
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
            // Stopping early is enough because the caller only compares with kMaxDepth; the value
            // returned is then kMaxDepth + 1 rather than the true depth.
            if (deepest > kMaxDepth) {
                break;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

std::string Key(const QString& key) {
    return key.toStdString();
}

QString FromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string Dump(const Json& value) {
    // Compact output (indent -1) with ensure_ascii off; the replace handler substitutes invalid
    // UTF-8 sequences instead of throwing a type_error.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

qint64 FromDouble(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // Worked values: 1e19 is at least 2^63 and gives the qint64 maximum; -3.7 passes both checks
    // and the cast cuts it toward zero to -3.
    if (value >= kLimit) {
        return std::numeric_limits<qint64>::max();
    }
    if (value <= -kLimit) {
        return std::numeric_limits<qint64>::min();
    }
    return qint64(value);
}

}  // namespace

Message::Message() : m_json(std::make_unique<Json>(Json::object())) {}

Message::Message(Json&& object) : m_json(std::make_unique<Json>(std::move(object))) {}

Message::~Message() = default;

// A moved-from source has no object; copying it yields an empty object, so a copy always has one.
Message::Message(const Message& other)
    : m_json(std::make_unique<Json>(other.m_json ? *other.m_json : Json::object())) {}

Message& Message::operator=(const Message& other) {
    if (this != &other) {
        m_json = std::make_unique<Json>(other.m_json ? *other.m_json : Json::object());
    }
    return *this;
}

Message::Message(Message&& other) noexcept = default;
Message& Message::operator=(Message&& other) noexcept = default;

std::optional<Message> Message::Parse(const QByteArray& gbkBytes, QString* error) {
    // Everything from the first NUL on is dropped, so "{}" followed by a NUL and further bytes
    // parses as {}.
    const qsizetype end = gbkBytes.indexOf('\0');
    return ParseText(FromGbk(end < 0 ? gbkBytes : gbkBytes.left(end)), error);
}

std::optional<Message> Message::ParseText(const QString& text, QString* error) {
    const std::string utf8 = text.toStdString();
    // Empty or all-blank text is reported as an empty message rather than with the parser's error
    // text.
    if (utf8.find_first_not_of(" \t\r\n") == std::string::npos) {
        SetError(error, QStringLiteral("empty message"));
        return std::nullopt;
    }
    // The depth check runs before parsing, so deeply nested input never reaches nlohmann's
    // recursive parser.
    if (NestingDepth(utf8) > kMaxDepth) {
        SetError(error, QStringLiteral("message nested too deeply"));
        return std::nullopt;
    }
    try {
        Json parsed = Json::parse(utf8);
        // Valid JSON that is a number, string or array is refused here; only objects become
        // messages.
        if (!parsed.is_object()) {
            SetError(error, QStringLiteral("message is not a JSON object"));
            return std::nullopt;
        }
        return Message(std::move(parsed));
    } catch (const Json::exception& e) {
        SetError(error, QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        SetError(error, QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

const Json* Message::find(const QString& key) const {
    if (!m_json) {
        return nullptr;
    }
    const auto it = m_json->find(Key(key));
    // Keys are matched as exact UTF-8 bytes, so the lookup is case-sensitive.
    return it == m_json->end() ? nullptr : &*it;
}

Json& Message::object() {
    if (!m_json) {
        m_json = std::make_unique<Json>(Json::object());
    }
    return *m_json;
}

bool Message::contains(const QString& key) const {
    return find(key) != nullptr;
}

QStringList Message::keys() const {
    QStringList result;
    if (m_json) {
        for (const auto& item : m_json->items()) {
            result.append(FromStd(item.key()));
        }
    }
    return result;
}

int Message::size() const {
    return m_json ? int(m_json->size()) : 0;
}

QString Message::text(const QString& key) const {
    const Json* value = find(key);
    if (!value || value->is_null()) {
        return QString();
    }
    if (value->is_string()) {
        return FromStd(value->get_ref<const std::string&>());
    }
    // Numbers, yes/no values and nested values: their JSON spelling.
    return FromStd(Dump(*value));
}

qint64 Message::integer(const QString& key) const {
    const Json* value = find(key);
    if (!value) {
        return 0;
    }
    switch (value->type()) {
        case Json::value_t::number_integer:
            return value->get<qint64>();
        // An unsigned value above the qint64 range, such as 2^64-1, clamps to the maximum instead
        // of wrapping to a negative number.
        case Json::value_t::number_unsigned: {
            const auto number = value->get<std::uint64_t>();
            return number > std::uint64_t(std::numeric_limits<qint64>::max())
                       ? std::numeric_limits<qint64>::max()
                       : qint64(number);
        }
        case Json::value_t::number_float:
            return FromDouble(value->get<double>());
        case Json::value_t::boolean:
            return value->get<bool>() ? 1 : 0;
        case Json::value_t::string: {
            bool ok = false;
            const qint64 number =
                FromStd(value->get_ref<const std::string&>()).trimmed().toLongLong(&ok, 10);
            return ok ? number : 0;
        }
        default:
            return 0;
    }
}

bool Message::boolean(const QString& key) const {
    const Json* value = find(key);
    if (!value) {
        return false;
    }
    switch (value->type()) {
        case Json::value_t::boolean:
            return value->get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return value->get<qint64>() != 0;
        case Json::value_t::number_float:
            return value->get<double>() != 0.0;
        case Json::value_t::string: {
            const QString text = FromStd(value->get_ref<const std::string&>()).trimmed();
            // "TRUE" or " true " count as true; "false" falls through, fails the number parse and
            // gives false; "2" gives true.
            if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) {
                return true;
            }
            bool ok = false;
            const qint64 number = text.toLongLong(&ok, 10);
            return ok && number != 0;
        }
        default:
            return false;
    }
}

void Message::set(const QString& key, const QString& value) {
    object()[Key(key)] = value.toStdString();
}

void Message::set(const QString& key, qint64 value) {
    object()[Key(key)] = static_cast<std::int64_t>(value);
}

void Message::setBool(const QString& key, bool value) {
    object()[Key(key)] = value;
}

void Message::remove(const QString& key) {
    if (m_json) {
        m_json->erase(Key(key));
    }
}

void Message::merge(const Message& answer) {
    // An answer without an object has nothing to take, and merging a message into itself changes
    // nothing, so both cases return early.
    if (!answer.m_json || answer.m_json == m_json) {
        return;
    }
    Json& target = object();
    for (const auto& item : answer.m_json->items()) {
        // operator[] keeps an existing key in its position and appends a new one, which gives the
        // key order the header describes.
        target[item.key()] = item.value();
    }
}

QString Message::toText() const {
    // nlohmann's writer with ensure_ascii off matches the wire rule: it escapes '"', '\' and
    // the control characters below 0x20 and nothing else ('/' and DEL stay raw).
    return m_json ? FromStd(Dump(*m_json)) : QStringLiteral("{}");
}

QByteArray Message::toGbk() const {
    return ToGbk(toText());
}

bool Message::operator==(const Message& other) const {
    if (size() != other.size()) {
        return false;
    }
    // With equal sizes, a missing object on either side means both sizes are 0, because size()
    // counts a missing object as 0.
    if (!m_json || !other.m_json) {
        return true;  // both empty
    }
    // Every key here must exist in the other with an equal value; since the sizes match, this also
    // covers the other's keys, whatever their order.
    for (const auto& item : m_json->items()) {
        const auto it = other.m_json->find(item.key());
        if (it == other.m_json->end() || *it != item.value()) {
            return false;
        }
    }
    return true;
}

}  // namespace station::link
