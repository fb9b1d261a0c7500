#pragma once
// The reasons the system gives most often for a failed file or desktop
// operation (a file not found, no permission, no space left, a path through
// something that is not a folder, no application for the file), said in the
// user's language. The system's own text, which is in its own language and
// names the details, is kept beside it in parentheses.

#include <string>
#include <string_view>
#include <system_error>

namespace talvo::i18n {

// Any thread. `raw` with its known system reason explained: when the text ends
// with the reason (after a path or a context of its own), the reason there
// becomes "explanation (reason)"; when the reason sits inside a longer system
// text, the whole text becomes "explanation (text)". Any other text comes back
// unchanged.
std::string explain_system_text(std::string_view language, std::string_view raw);

// Any thread. The explanation of an error code with its message as the
// detail ("explanation (message)"), decided by the code itself rather than by
// its text, which the system may word in another language; the message alone
// for codes without one.
std::string explain_system_error(std::string_view language, const std::error_code& ec);

}  // namespace talvo::i18n
