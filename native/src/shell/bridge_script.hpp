#pragma once
// The script put into every page of ours before any page script runs. It
// installs window.__TALVO__, the object the page's shell client wraps:
//
//   invoke(cmd, args?, {headers}?) -> Promise   JSON object or raw bytes in;
//       resolves to the JSON result or, for raw answers, an ArrayBuffer;
//       rejects with the native error text. Blob/File arguments are read into
//       bytes first (the web view crashes on Blob request bodies).
//   listen(event, handler) -> Promise<() => void>   handler gets {event, id, payload}
//   emit(event, payload?) -> Promise<void>
//   convertFileSrc(path, protocol = "asset") -> string   a URL of the file server
//
// Transport: fetch("ipc://localhost/" + encodeURIComponent(cmd), POST) with
// Content-Type application/json or application/octet-stream and the header
// X-Talvo-Channel carrying `channel_token`; answers 200 (application/json or
// application/octet-stream) or 400 with the error text. The shell reads no
// body of a request without that token (a page script calling fetch itself
// cannot know it), and the bridge only ever sends text or bytes it made.
// Events arrive through __deliver(event, ids, payload), called by the shell.
// It also touches the media stack once (the web view's first WebCodecs use
// crashes its process otherwise) and turns presses on elements marked
// data-drag-region into window moves (a double press toggles maximising).

#include <string>
#include <string_view>

namespace talvo::shell {

// `files_base` is the file server's origin plus its token; `channel_token`
// the secret the shell expects on every command request.
std::string bridge_script(std::string_view files_base, std::string_view channel_token);

}  // namespace talvo::shell
