#pragma once

#include <QByteArray>
#include <QIODevice>
#include <optional>

#include "cards/CardRecord.h"
#include "devices/DeviceRecord.h"

namespace station::cards {

// One line of a command file as the card import reads it: a JSON object in GBK.
struct CommandFileLine {
    enum class Kind {
        NotAnObject,  // not a JSON object (an empty line too)
        SetMem,       // a terminal: machine, brushBetween, the three shift starts and addr set
        AddCard,      // a card: every field but id set
        Other,        // another command, passed over
    };
    Kind kind = Kind::NotAnObject;
    devices::DeviceRecord terminal;
    CardRecord card;
};

// The longest command file line read, line end included; a command line is some hundred bytes.
constexpr qint64 kMaxCommandLineBytes = 1024 * 1024;

// One line of a command file as its bytes, without its line end; `tooLong` (and no bytes) when it
// is longer than kMaxCommandLineBytes.
struct CommandFileLineBytes {
    QByteArray bytes;
    bool tooLong = false;
};

// Reads the next line of `device`, holding at most kMaxCommandLineBytes of it: the rest of a longer
// line is read past in pieces. nullopt on a read error.
std::optional<CommandFileLineBytes> ReadCommandFileLine(QIODevice& device);

// Reads one line, without its line end: GBK, or UTF-8 in a file that starts with a UTF-8
// byte-order mark (`utf8Marked`; a line whose bytes are not UTF-8 is then still read as GBK). A key
// that is missing reads as empty text or 0; a text key holding a number reads as the number's text,
// a number key holding a text as the whole number the text spells (else 0). "Used" is yes only when
// it is exactly 1.
CommandFileLine ParseCommandFileLine(const QByteArray& line, bool utf8Marked = false);

}  // namespace station::cards
