#pragma once
// Memory for the command channel's large transfers, kept from one call to
// the next.
//
// A clip list of a large library is tens of megabytes of text, and media
// reads and export chunks are megabytes of bytes. Written into fresh memory
// on every call, each page has to be mapped and cleared by the kernel again
// (a page fault every 4 KiB), which costs more than writing the data. The
// shell gives an answer's memory back once the web view has read it, and the
// next large answer is written into the same room. One room of each kind is
// kept, the larger one, and none above a limit (a rare giant transfer is not
// kept for the whole run).
//
// Thread rules: any thread.

#include <string>

#include "shell/invoke.hpp"

namespace talvo::shell {

// An empty text, with the room of the largest text given back since the last
// take (none when nothing was given back).
std::string take_answer_text();
void give_back_answer_text(std::string text);

// Empty bytes, with the room of the largest bytes given back since the last take.
Bytes take_answer_bytes();
void give_back_answer_bytes(Bytes bytes);

}  // namespace talvo::shell
