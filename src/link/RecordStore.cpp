#include "link/RecordStore.h"

#include <algorithm>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/StationSchema.h"
#include "link/IngestRepository.h"
#include "link/Message.h"
#include "link/PhotoStore.h"

namespace station::link {

std::atomic<qint64> RecordStore::s_storedCount{0};

namespace {
const QString kResult = QStringLiteral("Result");
const QString kInfo = QStringLiteral("Info");

// The record keeps a copy of the terminal's name for display, in a column narrower than the
// name's own; the terminal itself is known by its machine code and address.
int AddrNameSize() {
    static const int size = db::IoDataTable().field(QStringLiteral("AddrName"))->size;
    return size;
}

// The first `characters` characters of `text`, counted as the engine's length() counts them (a
// pair of UTF-16 surrogates is one character), never cutting inside a character.
QString FirstCharacters(const QString& text, int characters) {
    qsizetype end = 0;
    for (int counted = 0; counted < characters && end < text.size(); ++counted) {
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

QString ErrorInfo(const Message& record, const QString& errorText) {
    return QStringLiteral("存储记录出错: ") + record.text(QStringLiteral("CardID")) +
           QLatin1Char(' ') + record.text(QStringLiteral("IoDate")) + QLatin1Char(' ') + errorText;
}
}  // namespace

bool IsBlankCardNumber(const QString& cardId) {
    return std::none_of(cardId.cbegin(), cardId.cend(),
                        [](QChar c) { return c.isPrint() && !c.isSpace(); });
}

RecordStore::RecordStore(IngestRepository& repository, Notice notice)
    : m_repository(repository), m_notice(std::move(notice)) {}

bool RecordStore::storeInTransaction(Message& record) {
    const QString plateNo = record.text(QStringLiteral("PlateNo"));

    const QString machine = record.text(QStringLiteral("machine"));
    const QString cardId = record.text(QStringLiteral("CardID"));
    const QString ioDate = record.text(QStringLiteral("IoDate"));
    if (IsBlankCardNumber(cardId)) {
        // A swipe without a card number counts for no vehicle and adds no card.
        failStored(record, QStringLiteral("卡号为空"));
        return false;
    }
    // Any failure on the way (an unreadable time, a value too long for its column, a lookup the
    // database refuses) is answered as not stored, with the engine's reason.
    try {
        const auto terminal = m_repository.terminal(machine);
        const int addr = terminal ? terminal->addr : 0;
        const QString addrName =
            terminal ? FirstCharacters(terminal->name, AddrNameSize()) : machine;
        if (const auto plate = m_repository.cardPlate(cardId)) {
            record.set(QStringLiteral("PlateNoYun"), *plate);
        } else {
            m_repository.addCard(cardId, plateNo);
        }
        if (m_repository.isStored(cardId, ioDate)) {
            record.set(kResult, qint64(2));
            record.set(kInfo,
                       QStringLiteral("存储记录重复已过滤:") + cardId + QLatin1Char(' ') + ioDate);
            return false;
        }
        const int inserted =
            m_repository.insertRecord(cardId, record.text(QStringLiteral("PlateNoYun")), ioDate,
                                      record.text(QStringLiteral("IoState")), addr, addrName,
                                      machine, StoredImg1(record.text(QStringLiteral("img1"))));
        if (inserted <= 0) {
            failStored(record, QStringLiteral("没有插入记录"));
            return false;
        }
        record.set(kResult, qint64(inserted));
        record.set(kInfo, QStringLiteral("存储记录成功: %1 %2 %3")
                              .arg(plateNo, ioDate, record.text(QStringLiteral("IoState"))));
        return true;
    } catch (const db::DbError& error) {
        failStored(record, error.text());
    } catch (const std::exception& error) {
        failStored(record, QString::fromLocal8Bit(error.what()));
    }
    return false;
}

void RecordStore::failStored(Message& record, const QString& errorText) {
    record.set(kResult, qint64(0));
    record.set(kInfo, ErrorInfo(record, errorText));
}

void RecordStore::StoreRecord(Message& record) {
    StoreRecords({&record});
}

QString RecordStore::StoreRecords(const QList<Message*>& records,
                                  const std::function<void()>& beforeCommit) {
    for (Message* record : records) {
        record->set(QStringLiteral("Dst"), record->text(QStringLiteral("Src")));
        record->set(QStringLiteral("Src"), QStringLiteral("MARLO"));
        record->set(QStringLiteral("PlateNoYun"), record->text(QStringLiteral("PlateNo")));
        // Only this store writes the outcome: one sent along by the terminal never goes back.
        record->remove(kResult);
        record->remove(kInfo);
    }
    QList<Message*> stored;
    QString commitError;
    try {
        db::Transaction transaction(m_repository.database());
        for (Message* record : records) {
            if (storeInTransaction(*record)) {
                stored << record;
            }
        }
        if (beforeCommit) {
            beforeCommit();
        }
        transaction.commit();
        s_storedCount += stored.size();
    } catch (const db::DbError& error) {
        // Nothing of this batch reached the file, so no answer may say stored or already
        // stored (a duplicate may have matched a row of this very batch).
        for (Message* record : records) {
            failStored(*record, error.text());
        }
        commitError = error.text();
    }
    for (Message* record : records) {
        m_notice(record->toText());
    }
    return commitError;
}

}  // namespace station::link
