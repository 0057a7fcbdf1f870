#pragma once

// The one place that includes the engine's header; only files of db/ include this one.
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlite3.h>
