/*
 * Sets up fixed data that the report tests compare against. FillStation writes three terminals and
 * ten swipes into a fresh station database. SummaryAll and SummaryEast give the tables expected
 * for kFrom to kTo. Swipes() is the only source of rows, so any change to a swipe needs the
 * expected summaries changed to match.
 */
#pragma once

// A station database with two terminals' swipes around one shift, and the summaries the report
// command gives of it; shared by the report command's tests and the console commands' tests.
#include <QDateTime>
#include <QList>
#include <QStringList>

#include "db/Database.h"
#include "db/SqlDateTime.h"
#include "support/TempDataDir.h"

namespace station::test {

// The text forms match kFrom and kTo, and Time(kFrom) yields exactly kFromText. The range covers
// one 12-hour shift, 07:00 to 19:00.
inline const QString kFromText = QStringLiteral("2024-05-01 07:00:00");
inline const QString kToText = QStringLiteral("2024-05-01 19:00:00");
inline const QDateTime kFrom = db::WallClock(QDate(2024, 5, 1), QTime(7, 0));
inline const QDateTime kTo = db::WallClock(QDate(2024, 5, 1), QTime(19, 0));
inline const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

inline QString Time(const QDateTime& at) {
    return at.toString(kTimeFormat);
}

// One IoData row. addr picks the terminal, and state is stored as the IoState text.
struct Swipe {
    QString card;
    QString plate;
    QDateTime at;
    int addr;
    QString state;
};

// Terminal 1 (东区1号) saw 京A12345 five times and 冀B0007 twice, terminal 2 (西区2号) saw
// 津C003 once; two swipes lie just outside the range.
inline QList<Swipe> Swipes() {
    QList<Swipe> swipes;
    // Card 00012345 swipes at 07:10, 08:10 and so on up to i=4. That last swipe is at 600 + 4*3600
    // = 15000 s after kFrom, which is 11:10, the end time in the summaries.
    for (int i = 0; i < 5; ++i) {
        swipes.append({"00012345", "京A12345", kFrom.addSecs(600 + i * 3600), 1,
                       QStringLiteral("第%1次刷卡").arg(i + 1)});
    }
    swipes.append({"00000077", "冀B0007", kFrom.addSecs(1200), 1, "第1次刷卡"});
    // Exactly at kTo and expected in the summaries, so the upper bound is inclusive. The card
    // differs from the first 冀B0007 swipe, yet the expected row lists only 00000077.
    swipes.append({"00000078", "冀B0007", kTo, 1, "第2次刷卡"});
    // Exactly at kFrom and counted, so the lower bound is inclusive too.
    swipes.append({"A0000003", "津C003", kFrom, 2, "第1次刷卡"});
    // This swipe and the next lie one second outside the range. That is why 10 swipes give a total
    // of 5+2+1 = 8.
    swipes.append({"00012345", "京A12345", kFrom.addSecs(-1), 1, "第9次刷卡"});
    swipes.append({"A0000003", "津C003", kTo.addSecs(1), 2, "第2次刷卡"});
    return swipes;
}

inline void FillStation(const QString& path, const QString& password = QString()) {
    auto database = OpenFreshStation(path);
    // Terminal 9 has no swipes, so it adds no summary rows. Every terminal gets the same
    // 07:00/19:00 shifts.
    const QList<std::pair<QString, int>> devices{{"东区1号", 1}, {"西区2号", 2}, {"备用", 9}};
    for (const auto& [name, addr] : devices) {
        database->execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr, Class1, Class2) "
                                         "VALUES (?, ?, ?, ?, ?)"),
                          {QStringLiteral("M%1").arg(addr), name, addr, QStringLiteral("07:00"),
                           QStringLiteral("19:00")});
    }
    // Machine is written as M<addr>, the same text as in the terminal's Config row.
    for (const Swipe& swipe : Swipes()) {
        database->execute(
            QStringLiteral("INSERT INTO IoData (CardID, PlateNo, IoDate, Addr, IoState, AddrName, "
                           "Machine, img1) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {swipe.card, swipe.plate, swipe.at, swipe.addr, swipe.state, QString(),
             QStringLiteral("M%1").arg(swipe.addr), QString()});
    }
    // The password is set only after all rows are written.
    if (!password.isEmpty()) {
        database->changePassword(password);
    }
}

inline const QStringList kSummaryHeads{"车号", "卡号", "开始时间", "结束时间", "刷卡次数"};
inline const QStringList kDetailHeads{"卡号", "车号", "时间", "机号", "刷卡次数"};

// The total row leaves the card empty and spans kFrom to kTo. 津C003 starts and ends at kFrom
// because only its swipe at kFrom is in range.
inline QList<QStringList> SummaryAll() {
    return {kSummaryHeads,
            {"京A12345", "00012345", Time(kFrom.addSecs(600)), Time(kFrom.addSecs(15000)), "5"},
            {"冀B0007", "00000077", Time(kFrom.addSecs(1200)), Time(kTo), "2"},
            {"津C003", "A0000003", Time(kFrom), Time(kFrom), "1"},
            {"总计", "", Time(kFrom), Time(kTo), "8"}};
}

// Terminal 1 only, total 7. The total still starts at kFrom even though its earliest swipe is
// 07:10, so the total row shows the queried range, not the earliest swipe.
inline QList<QStringList> SummaryEast() {
    return {kSummaryHeads,
            {"京A12345", "00012345", Time(kFrom.addSecs(600)), Time(kFrom.addSecs(15000)), "5"},
            {"冀B0007", "00000077", Time(kFrom.addSecs(1200)), Time(kTo), "2"},
            {"总计", "", Time(kFrom), Time(kTo), "7"}};
}

}  // namespace station::test
