#pragma once
// Memory for the command channel's large transfers, kept from one call to
// the next (util/kept_room.hpp): the shell gives an answer's memory back once
// the web view has read it, and the next large answer is written into the
// same room. One room of each kind is kept, the larger one, none above a
// limit (a rare giant transfer is not kept), and none once unused for a while.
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
