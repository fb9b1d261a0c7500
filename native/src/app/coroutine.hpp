#pragma once
// Included first by every file of the core that defines coroutines.
//
// GCC 12 reports Asio's coroutine frames, which come with their own operator
// new and delete, as a mismatched new/delete pair once it inlines them at -O2.
// The pairing is right (the frame's own operators are used both ways), so the
// report is silenced for these files only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <asio/awaitable.hpp>
