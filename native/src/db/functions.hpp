#pragma once
// SQL functions the library's connection implements itself.
//
// rtrim(X, Y): the built-in function's results, byte for byte, in far fewer
// steps. The clip list's search takes the file name of every clip's path with
// rtrim(path, replace(path, '/', '')): the built-in one compares each byte of
// the name with each character of the path, and that was most of the cost of
// a search. Here the characters of Y are looked up in a table.
//
// Thread rules: as the connection's (used under its Database lock).

#include <sqlite3.h>

#include "util/error.hpp"

namespace talvo::db {

// Registers the functions on the connection; later statements use them.
Result<void> add_functions(sqlite3* connection);

}  // namespace talvo::db
