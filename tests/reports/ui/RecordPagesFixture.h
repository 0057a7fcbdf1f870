// The record pages over a fresh database, as the composition root builds them, for the page
// tests of this folder. Rows go in through bound statements.
#pragma once

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QTableView>
#include <memory>

#include "common/ui/Skin.h"
#include "db/Database.h"
#include "db/StationSchema.h"
#include "devices/ConfigRepository.h"
#include "reports/RecordsRepository.h"
#include "reports/ui/RecordPage.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"

namespace station::test {

// The machine code every stored swipe carries.
inline const QString kSwipeMachine = QStringLiteral("A00000000001");

struct RecordStation {
    RecordStation() {
        database = test::OpenFreshStation(dir.databasePath());
        records = std::make_unique<reports::RecordsRepository>(*database);
        configs = std::make_unique<devices::ConfigRepository>(*database);
    }

    reports::ui::RecordPageServices services() {
        return {*records, *configs, prompter, dir.path(), dir.filePath(QStringLiteral("program"))};
    }

    qint64 addDevice(const QString& name, int addr, const QString& class1 = QStringLiteral("07:00"),
                     const QString& class2 = QStringLiteral("19:00")) {
        database->execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr, Class1, Class2) "
                                         "VALUES (?, ?, ?, ?, ?)"),
                          {QStringLiteral("A0000000000%1").arg(addr), name, addr, class1, class2});
        return database->lastInsertRowId();
    }

    qint64 addSwipe(const QString& cardId, const QString& plateNo, const QDateTime& ioDate,
                    int addr = 1, const QString& img1 = {}) {
        database->execute(
            QStringLiteral("INSERT INTO IoData (CardID, PlateNo, IoDate, Addr, AddrName, IoState, "
                           "Machine, img1) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {cardId, plateNo, ioDate, addr, QStringLiteral("门%1").arg(addr),
             QStringLiteral("第1次刷卡"), kSwipeMachine, img1});
        return database->lastInsertRowId();
    }

    // `count` swipes of "京A00001"… one minute apart from `first`, in one transaction.
    void addSwipes(int count, const QDateTime& first) {
        db::Transaction transaction(*database);
        for (int n = 0; n < count; ++n) {
            addSwipe(QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')),
                     QStringLiteral("京A%1").arg(n % 100, 5, 10, QLatin1Char('0')),
                     first.addSecs(60 * n));
        }
        transaction.commit();
    }

    qint64 ioDataCount() {
        return database->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toLongLong();
    }

    TempDataDir dir;
    ScriptedPrompter prompter;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<reports::RecordsRepository> records;
    std::unique_ptr<devices::ConfigRepository> configs;
};

// The texts of one column of a model, top to bottom.
inline QStringList ColumnTexts(const QAbstractItemModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts << model.index(row, column).data().toString();
    }
    return texts;
}

// The texts of one column as the grid lays them out on screen: the cells found at their places
// in the viewport, top to bottom, as far as rows are shown. Empty for a grid without rows, a
// hidden grid or one without room.
inline QStringList ShownTexts(const QTableView& grid, int column) {
    QStringList texts;
    if (!grid.isVisible() || grid.columnWidth(column) <= 0) {
        return texts;
    }
    const int x = grid.columnViewportPosition(column) + grid.columnWidth(column) / 2;
    const QRect room = grid.viewport()->rect();
    for (int y = 1; room.contains(x, y);) {
        const QModelIndex cell = grid.indexAt(QPoint(x, y));
        const QRect place = grid.visualRect(cell);
        if (!cell.isValid() || cell.column() != column || !room.contains(place)) {
            break;
        }
        texts << cell.data().toString();
        y = place.bottom() + 2;
    }
    return texts;
}

inline QString PositionText(QWidget& page) {
    QLabel* label = ui::FindSubItem(&page, QStringLiteral("page"));
    return label ? label->text() : QStringLiteral("<no page sub-item>");
}

inline void ChooseDevice(QComboBox& box, const QString& text) {
    const int index = box.findText(text);
    if (index >= 0) {
        box.setCurrentIndex(index);
    } else {
        box.setEditText(text);
    }
}

}  // namespace station::test
