#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace station::link {

// A device message: one JSON object whose keys keep the order in which they were written. Keys
// are case-sensitive. The station writes only texts, whole numbers and yes/no values; nested
// objects and arrays that arrive are kept as they are and read back as their compact JSON text.
//
// A key that is missing reads as "", 0 or false: the station never treats it as an error.
// A value type. Not thread-safe; copies are independent.
class Message {
public:
    Message();
    ~Message();
    Message(const Message& other);
    Message& operator=(const Message& other);
    Message(Message&& other) noexcept;
    Message& operator=(Message&& other) noexcept;

    // GBK bytes as they arrive on the wire or in a command file. The bytes end at the first NUL.
    // Anything that is not a JSON object gives nullopt and, when asked, a short error text.
    // Never throws.
    static std::optional<Message> Parse(const QByteArray& gbkBytes, QString* error = nullptr);
    static std::optional<Message> ParseText(const QString& text, QString* error = nullptr);

    bool contains(const QString& key) const;
    // Keys in their order in the object.
    QStringList keys() const;
    int size() const;
    bool isEmpty() const { return size() == 0; }

    // Text: the value of a text; a number as its decimal text; a yes/no value as "true"/"false";
    // null as ""; an object or array as its compact JSON text.
    QString text(const QString& key) const;
    // Whole number: a number (a fraction cut toward zero, clamped to the qint64 range); a text
    // that holds a whole decimal number, blanks around it allowed ("12" → 12); yes/no as 1/0;
    // anything else 0.
    qint64 integer(const QString& key) const;
    // Yes/no: a yes/no value; a number other than 0; a text "true" (any case) or a whole number
    // other than 0 ("1"); anything else false.
    bool boolean(const QString& key) const;

    // Setting a key that exists replaces its value in place; a new key goes to the end.
    void set(const QString& key, const QString& value);
    void set(const QString& key, qint64 value);
    void set(const QString& key, int value) { set(key, qint64(value)); }
    void setBool(const QString& key, bool value);
    void remove(const QString& key);

    // Takes over every key of an answer, replacing values (so "Src" and "Dst" follow the
    // answer too); keys this message lacks are appended in the answer's order.
    void merge(const Message& answer);

    // Compact text: no blanks between tokens. In strings only '"' and '\' are escaped (\" and
    // \\); Chinese and every other character is written as it is, except control characters
    // below 0x20, which are escaped (\n, \r, \t, \b, \f, else \u00XX): a raw line break would
    // split a TCP line and leave invalid JSON.
    QString toText() const;
    // toText() in GBK, the wire form: no byte-order mark, no terminator.
    QByteArray toGbk() const;

    // Same keys with equal values; the order of the keys does not matter.
    bool operator==(const Message& other) const;
    bool operator!=(const Message& other) const { return !(*this == other); }

private:
    explicit Message(nlohmann::ordered_json&& object);
    const nlohmann::ordered_json* find(const QString& key) const;
    nlohmann::ordered_json& object();

    // Always an object; null only after a move, read as an empty object.
    std::unique_ptr<nlohmann::ordered_json> m_json;
};

}  // namespace station::link
