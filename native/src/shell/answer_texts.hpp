#pragma once
// Room for the command answers' JSON texts, kept from one call to the next.
//
// The clip list of a large library is tens of megabytes of text. Written into
// fresh memory on every call, each of its pages has to be mapped and cleared
// by the kernel again (one page fault every 4 KiB), which costs more than
// writing the text. The shell gives an answer's text back once the web view
// has read it, and the next large answer is written into the same room.
//
// Thread rules: any thread.

#include <string>

namespace talvo::shell {

// An empty text with the room of the largest text given back since the last
// take (none when nothing was given back).
std::string take_answer_text();

// Keeps the text's room for the next take: one room at most, the larger one,
// and none above a limit (a rare giant answer is not kept for the whole run).
void give_back_answer_text(std::string text);

}  // namespace talvo::shell
