#pragma once

#include <QByteArray>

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

// Reads one line, without its line end: GBK, or UTF-8 in a file that starts with a UTF-8
// byte-order mark (`utf8Marked`; a line whose bytes are not UTF-8 is then still read as GBK). A key
// that is missing reads as empty text or 0; a text key holding a number reads as the number's text,
// a number key holding a text as the whole number the text spells (else 0). "Used" is yes only when
// it is exactly 1.
CommandFileLine ParseCommandFileLine(const QByteArray& line, bool utf8Marked = false);

}  // namespace station::cards
