#pragma once
// The library's start-up maintenance, one pass per start of the program:
// imported games take their catalogue identity once the catalogue knows
// their name, the expired trash is purged, rows of vanished files are
// dropped, the share work folders are cleaned, and the pages are told the
// library changed when one of these steps changed a row.
//
// Thread rules: any thread; meant for the blocking pool. Each statement
// takes the database lock on its own (no transaction), so clips saved or
// trashed meanwhile are seen or not depending on timing.

#include <cstdint>

#include "library/library_host.hpp"

namespace talvo::library {

// Nothing is reported: a failed step is skipped and the next one runs. One
// library://changed (reason "housekeeping") is sent at the end when a row was
// changed, or may have been (a step that failed after it began deleting);
// none when nothing changed.
void run_housekeeping(LibraryHost& host);
// The same with the present given in Unix milliseconds.
void run_housekeeping(LibraryHost& host, int64_t now_ms);

}  // namespace talvo::library
