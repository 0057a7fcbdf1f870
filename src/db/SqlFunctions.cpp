/*
 * Implements the SQL functions registered on a connection: CDate turns a day number or date text
 * into canonical date-time text, Len counts characters, and First and Last are aggregates that
 * keep one value per group. Text crosses between the engine and Qt as UTF-8. Aggregate state lives
 * in the engine's per-group context; the kept value is a duplicate that is freed when replaced or
 * once the result is handed back.
 */
#include "db/SqlFunctions.h"

#include <QString>

#include "db/SqlDateTime.h"
#include "db/SqliteHeader.h"

namespace station::db {

namespace {

QString ValueText(sqlite3_value* value) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
    // The byte count makes the whole UTF-8 value be read; a NULL value gives a null QString.
    return data ? QString::fromUtf8(data, sqlite3_value_bytes(value)) : QString();
}

void ResultText(sqlite3_context* context, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the bytes, which is needed because utf8 is destroyed
    // on return.
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void CDateFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    QDateTime value;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        // A number is a day count from the zero date-time, the fraction being the time of day.
        const double days = sqlite3_value_double(argv[0]);
        // Rounds half away from zero to the millisecond: 1.5 adds 129600000 ms, one day and twelve
        // hours past the zero date-time.
        value = ZeroDateTime().addMSecs(qint64(days * 86400000.0 + (days >= 0 ? 0.5 : -0.5)));
    } else {
        value = FromSqlDateTime(ValueText(argv[0]));
    }
    if (!value.isValid()) {
        sqlite3_result_error(context, "Data type mismatch in criteria expression.", -1);
        return;
    }
    ResultText(context, ToSqlDateTime(value));
}

void LenFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // QString size counts UTF-16 units, so a character outside the basic plane counts 2.
    sqlite3_result_int64(context, ValueText(argv[0]).size());
}

// State of First/Last: the chosen value and the order key it was chosen by.
struct PickState {
    sqlite3_value* value;
    double order;
    bool any;
};

template <bool kFirst>
void PickStep(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // The first call for a group allocates zero-filled state, so any is false and value null
    // before the first row.
    auto* state = static_cast<PickState*>(sqlite3_aggregate_context(context, sizeof(PickState)));
    if (!state) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const bool ordered = argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL;
    const double order = ordered ? sqlite3_value_double(argv[1]) : 0.0;
    bool take;
    if (!state->any) {
        take = true;
    } else if (ordered) {
        take = kFirst ? order < state->order : order > state->order;
    } else {
        // Without an order First keeps the first row seen, while Last replaces on every row and
        // ends with the last one scanned.
        take = !kFirst;  // without an order the scan order decides
    }
    if (take) {
        // The previous duplicate is freed first; argv values live only for this call, so the kept
        // one must be a duplicate.
        sqlite3_value_free(state->value);
        state->value = sqlite3_value_dup(argv[0]);
        state->order = order;
        state->any = true;
    }
}

void PickFinal(sqlite3_context* context) {
    auto* state = static_cast<PickState*>(sqlite3_aggregate_context(context, 0));
    // State is null when no row reached the step function, as for an empty group.
    if (!state || !state->value) {
        sqlite3_result_null(context);
        return;
    }
    // The engine copies the value here, so the duplicate can be freed and the pointer cleared.
    sqlite3_result_value(context, state->value);
    sqlite3_value_free(state->value);
    state->value = nullptr;
}

}  // namespace

void RegisterSqlFunctions(sqlite3* db) {
    // Only CDate and Len are marked deterministic; First and Last depend on the rows they see.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "CDate", 1, flags, nullptr, CDateFunction, nullptr, nullptr);
    sqlite3_create_function(db, "Len", 1, flags, nullptr, LenFunction, nullptr, nullptr);
    for (int argc : {1, 2}) {
        sqlite3_create_function(db, "First", argc, SQLITE_UTF8, nullptr, nullptr, PickStep<true>,
                                PickFinal);
        sqlite3_create_function(db, "Last", argc, SQLITE_UTF8, nullptr, nullptr, PickStep<false>,
                                PickFinal);
    }
}

}  // namespace station::db
