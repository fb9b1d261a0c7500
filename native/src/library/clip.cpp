#include "library/clip.hpp"

namespace talvo::library {

Clip clone_clip(const Clip& clip) { return clip; }

Result<std::string> clip_to_value(Clip clip) { return json::to_text(clip); }

}  // namespace talvo::library
