// The module's one export.
#include <new>

#include "SQLite3Imp.h"

// Gives the caller a new connection object, or null when construction throws.
extern "C" __attribute__((visibility("default"))) ISQLite3Imp* sqlite3_opdb()
{
    try {
        return static_cast<ISQLite3Imp*>(new CSQLite3Imp());
    } catch (...) {
        return nullptr;
    }
}
