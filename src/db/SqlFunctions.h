#pragma once

struct sqlite3;

namespace station::db {

// Registers CDate, Len, First and Last on a connection.
//   CDate(text)        canonical date-time text; NULL stays NULL; other text is an error.
//   Len(text)          number of characters.
//   First(x [, order]) the value of the first row of a group; with `order` the row with the
//   Last(x [, order])  smallest (First) or largest (Last) order, so that arrival order holds
//                      whatever path the engine reads the rows by.
void RegisterSqlFunctions(sqlite3* db);

}  // namespace station::db
