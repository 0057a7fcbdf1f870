/*
 * Declares the layouts of the CardInfo, Config and IoData tables as TableDef values. Each gives a
 * table name, a primary key field, fields with their type and text size, and secondary indexes.
 * UpgradeStationTables hands each layout to UpgradeTable in a fixed order, so a caller only
 * supplies the database. Every call builds its TableDef anew.
 */
#include "db/StationSchema.h"

#include "db/SchemaUpgrade.h"

namespace station::db {

// CardInfo's key field is CardID, the eight-character card code, rather than its AutoInc ID field.
TableDef CardInfoTable() {
    return TableDef{
        QStringLiteral("CardInfo"),
        QStringLiteral("CardID"),
        {
            {QStringLiteral("ID"), FieldType::AutoInc, 0, {}},
            {QStringLiteral("CardID"), FieldType::WideText, 8, {}},
            {QStringLiteral("PlateNo"), FieldType::WideText, 16, {}},
            {QStringLiteral("Used"), FieldType::Boolean, 0, {}},
            {QStringLiteral("Driver"), FieldType::WideText, 8, {}},
            {QStringLiteral("Tel"), FieldType::WideText, 11, {}},
            {QStringLiteral("GroupName"), FieldType::WideText, 16, {}},
        },
        {
            // The card page sorts by plate.
            {QStringLiteral("CardInfo_PlateNo"),
             {QStringLiteral("PlateNo"), QStringLiteral("CardID")}},
        },
    };
}

// Config is keyed by its AutoInc ID. Machine holds twelve characters, the length
// ConfigEditor::Validate demands and ConfigRepository::withFullMachineCode filters on. Class1 to
// Class3 hold five characters, the size of a shift time such as 07:30.
TableDef ConfigTable() {
    return TableDef{
        QStringLiteral("Config"),
        QStringLiteral("ID"),
        {
            {QStringLiteral("ID"), FieldType::AutoInc, 0, {}},
            {QStringLiteral("Machine"), FieldType::WideText, 12, {}},
            {QStringLiteral("Name"), FieldType::WideText, 64, {}},
            {QStringLiteral("Addr"), FieldType::Integer32, 0, {}},
            {QStringLiteral("BrushBetween"), FieldType::Integer32, 0, {}},
            {QStringLiteral("Class1"), FieldType::WideText, 5, {}},
            {QStringLiteral("Class2"), FieldType::WideText, 5, {}},
            {QStringLiteral("Class3"), FieldType::WideText, 5, {}},
            {QStringLiteral("IPAddr"), FieldType::WideText, 16, {}},
            {QStringLiteral("Port"), FieldType::Integer32, 0, {}},
            {QStringLiteral("lstTime"), FieldType::DateTime, 0, {}},
            {QStringLiteral("Ver"), FieldType::WideText, 5, {}},
            {QStringLiteral("Used"), FieldType::Boolean, 0, {}},
            {QStringLiteral("ShowC3"), FieldType::Boolean, 0, {}},
            {QStringLiteral("DisAddCard"), FieldType::Boolean, 0, {}},
            {QStringLiteral("LEDText"), FieldType::WideText, 128, {}},
        },
        {},
    };
}

// IoData passes an empty key field, which TableDef takes as no primary key. Rows are found through
// the three indexes below.
TableDef IoDataTable() {
    return TableDef{
        QStringLiteral("IoData"),
        QString(),
        {
            {QStringLiteral("ID"), FieldType::AutoInc, 0, {}},
            {QStringLiteral("CardID"), FieldType::WideText, 8, {}},
            {QStringLiteral("PlateNo"), FieldType::WideText, 16, {}},
            {QStringLiteral("UserType"), FieldType::WideText, 16, {}},
            {QStringLiteral("IoDate"), FieldType::DateTime, 0, {}},
            {QStringLiteral("Addr"), FieldType::Integer32, 0, {}},
            {QStringLiteral("AddrName"), FieldType::WideText, 32, {}},
            {QStringLiteral("IoState"), FieldType::WideText, 10, {}},
            {QStringLiteral("Machine"), FieldType::WideText, 12, {}},
            {QStringLiteral("img1"), FieldType::WideText, 128, {}},
        },
        {
            // The duplicate rule looks up a card at a second; reports read a time range.
            {QStringLiteral("IoData_CardID_IoDate"),
             {QStringLiteral("CardID"), QStringLiteral("IoDate")}},
            {QStringLiteral("IoData_IoDate"), {QStringLiteral("IoDate")}},
            // The trip summary walks plates in order without a sort, reading only this index.
            {QStringLiteral("IoData_PlateNo_IoDate"),
             {QStringLiteral("PlateNo"), QStringLiteral("IoDate"), QStringLiteral("CardID"),
              QStringLiteral("ID"), QStringLiteral("Addr")}},
        },
    };
}

// Nothing is caught here and the calls run one after another. If a call throws DbError, the tables
// after it are not upgraded by this call.
void UpgradeStationTables(Database& db) {
    UpgradeTable(db, CardInfoTable());
    UpgradeTable(db, ConfigTable());
    UpgradeTable(db, IoDataTable());
}

}  // namespace station::db
