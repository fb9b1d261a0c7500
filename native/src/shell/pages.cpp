/*
 * Turns a request path into an entry of the embedded page table, and an entry into its bytes,
 * media type and content policy. A path is decoded first, then looked up under several candidate
 * names by binary search, so the table must stay sorted by path. Decompression is a separate step
 * that starts from the entry found. Nothing here keeps state between calls.
 */
#include "shell/pages.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

#include "shell/config.hpp"

namespace talvo::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  // Bytes are read as unsigned, since the range tests below would fail on negative chars. The
  // caller guarantees that i is inside s.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  uint32_t cp;
  // C0 and C1 could only start overlong two-byte forms, and F5 and above would pass U+10FFFF, so
  // neither is accepted as a lead byte.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates. E0 80 80 decodes to 0 and ED A0
  // 80 to 0xD800, so both return 0.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

const PageEntry* find(const PageTable& table, std::string_view path) {
  // Gives the first entry not less than `path`, which may be a different one or the end; hence the
  // equality check after it.
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                             [](const PageEntry& e, std::string_view p) { return e.path < p; });
  if (it == table.entries.end() || it->path != path) return nullptr;
  return &*it;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "%41" at i = 0, index 2 is the last character,
    // while "%4" is copied through unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  std::string out;
  out.reserve(bytes.size());
  // Validation waits until all escapes are decoded, because one character may be spread over
  // several of them, as in "%C3%A9".
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so a valid sequence right after a bad byte is still recognised.
      ++i;
      continue;
    }
    out.append(bytes, i, n);
    i += n;
  }
  return out;
}

const PageEntry* resolve_page(const PageTable& table, std::string_view request_path) {
  std::string_view raw = request_path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  const std::string key = "/" + path;
  // The order decides which file wins. "/clips/" becomes the key "/clips", then "/clips.html",
  // "/clips/index.html" and at last the main document, so an unknown path still gets a page.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (const PageEntry* e = find(table, candidate)) return e;
  }
  return nullptr;
}

Result<std::string> page_bytes(const PageEntry& entry) {
  std::string out(entry.raw_size, '\0');
  std::size_t size = out.size();
  auto r = BrotliDecoderDecompress(entry.size, entry.data, &size, reinterpret_cast<uint8_t*>(out.data()));
  // `size` goes in as the buffer's room and comes back as the bytes written; a shorter result than
  // the table promises counts as damage too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || size != entry.raw_size)
    return Error("página incrustada dañada: " + std::string(entry.path));
  return out;
}

bool is_html(std::string_view path) { return ends_with(path, ".html"); }

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  // The comparison is case-sensitive, so "A.PNG" gets the fallback type. The dot is part of each
  // extension, which keeps ".mjs" from matching ".js".
  for (const auto& t : kTypes)
    if (ends_with(path, t.ext)) return t.type;
  return "application/octet-stream";
}

std::string page_policy(const PageTable& table, std::string_view files_origin) {
  std::string policy;
  std::string_view tpl = kPolicyTemplate;
  for (std::size_t i = 0; i < tpl.size();) {
    if (tpl.substr(i, 7) == "{files}") {
      policy += files_origin;
      i += 7;
    } else {
      policy += tpl[i++];
    }
  }
  std::string hashes;
  for (auto h : table.script_hashes) {
    hashes += ' ';
    hashes += h;
  }
  // The hashes go straight after this text, each with its own leading space, so they join the same
  // directive. If the template's wording changes and the anchor is not found, the policy goes out
  // without any hashes.
  const std::string_view anchor = "script-src 'self'";
  auto at = policy.find(anchor);
  if (at != std::string::npos) policy.insert(at + anchor.size(), hashes);
  return policy;
}

}  // namespace talvo::shell
