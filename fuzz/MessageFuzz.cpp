// Device messages from the network: any bytes must parse or be refused without a crash, and
// what the writer makes of a parsed message must parse again.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/Message.h"

using station::link::Message;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    std::optional<Message> message = Message::Parse(bytes, &error);
    if (!message) {
        (void)Message::ParseText(QString::fromUtf8(bytes));
        return 0;
    }
    for (const QString& key : message->keys()) {
        (void)message->text(key);
        (void)message->integer(key);
        (void)message->boolean(key);
    }
    const QString text = message->toText();
    // Our own text parses back and writes the same text again.
    const std::optional<Message> fromText = Message::ParseText(text);
    if (!fromText || fromText->toText() != text) {
        std::abort();
    }
    // The GBK form may lose characters to "?" but stays a message.
    const std::optional<Message> fromGbk = Message::Parse(message->toGbk());
    if (!fromGbk) {
        std::abort();
    }
    message->merge(*fromGbk);
    message->set(QStringLiteral("Src"), QStringLiteral("MARLO"));
    (void)message->toGbk();
    return 0;
}
