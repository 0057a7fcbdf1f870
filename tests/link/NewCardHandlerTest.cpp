// Cards a terminal reports: added once, never under a number with nothing readable in it.
#include <QTest>

#include "common/StatusLine.h"
#include "link/Message.h"
#include "link/NewCardHandler.h"

using namespace station;
using namespace station::link;

namespace {

// Keeps reported cards in memory, keyed by card number, and always accepts them. The bool passed
// to appendReportedCard is ignored.
class MemoryCardSink final : public CardSink {
public:
    bool acceptsReportedCards() const override { return true; }
    bool hasCard(const QString& cardId) override { return cards.contains(cardId); }
    bool appendReportedCard(const QString& cardId, const QString& plateNo, bool) override {
        cards.insert(cardId, plateNo);
        return true;
    }
    QHash<QString, QString> cards;
};

// Builds the text of a NewCard report for the given card number, with a fixed source and plate.
QString NewCardText(const QString& cardId) {
    Message message;
    message.set(QStringLiteral("Src"), QStringLiteral("SIM000000001"));
    message.set(QStringLiteral("CMD"), QStringLiteral("NewCard"));
    message.set(QStringLiteral("CardID"), cardId);
    message.set(QStringLiteral("PlateNo"), QStringLiteral("京A1"));
    return message.toText();
}

}  // namespace

class NewCardHandlerTest : public QObject {
    Q_OBJECT
private slots:
    // A number made only of blanks or invisible characters must not be added: spaces, a tab, NUL,
    // a zero-width space and an ideographic space. Only the row with a real number is expected to
    // be stored.
    void cardNumbers_data() {
        QTest::addColumn<QString>("cardId");
        QTest::addColumn<bool>("added");
        QTest::newRow("a card number") << QStringLiteral("0001") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces") << QStringLiteral("  ") << false;
        QTest::newRow("tab") << QStringLiteral("\t") << false;
        QTest::newRow("NUL") << QString(QChar(0)) << false;
        QTest::newRow("zero-width space") << QString(QChar(0x200b)) << false;
        QTest::newRow("full-width space") << QString(QChar(0x3000)) << false;
    }
    void cardNumbers() {
        QFETCH(QString, cardId);
        QFETCH(bool, added);
        MemoryCardSink cards;
        StatusLine status;
        NewCardHandler handler(cards, status);
        QCOMPARE(handler.HandleNewCard(NewCardText(cardId)), added);
        // The sink's count shows the handler stored nothing for a refused number and exactly one
        // entry otherwise.
        QCOMPARE(cards.cards.size(), added ? 1 : 0);
        // A second identical report is refused too: a stored number is already known, and a blank
        // one is still unreadable.
        QCOMPARE(handler.HandleNewCard(NewCardText(cardId)), false);  // known by then
    }
};

QTEST_GUILESS_MAIN(NewCardHandlerTest)
#include "NewCardHandlerTest.moc"
