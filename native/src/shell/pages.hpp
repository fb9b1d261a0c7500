#pragma once
// The embedded pages: the page build's files, Brotli-compressed into the
// program at build time (see native/shell-gen), with the SHA-256 hashes of its
// scripts. The table is sorted by path.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace talvo::shell {

struct PageEntry {
  std::string_view path;  // from the build's root, starting with "/"
  const unsigned char* data;
  std::size_t size;      // compressed
  std::size_t raw_size;  // decompressed
};

struct PageTable {
  std::span<const PageEntry> entries;
  // "'sha256-<base64>'" of every script, added to the policy's script-src.
  std::span<const std::string_view> script_hashes;
};

// The table generated from the page build (or the placeholder page while no
// build exists).
const PageTable& embedded_pages();

// Resolves a request path: drop one trailing "/", percent-decode (bad UTF-8
// becomes U+FFFD), drop one leading "/", empty means "index.html"; then try
// the path, path + ".html", path + "/index.html" and finally "index.html".
// Null only when the table has no index.html.
const PageEntry* resolve_page(const PageTable& table, std::string_view request_path);

// The entry's bytes, decompressed.
Result<std::string> page_bytes(const PageEntry& entry);

// The media type by file extension ("text/html; charset=utf-8", ...).
std::string_view content_type_for(std::string_view path);

bool is_html(std::string_view path);

// The policy for an HTML page: kPolicyTemplate with the file server's origin
// and every script hash added after 'self' in script-src.
std::string page_policy(const PageTable& table, std::string_view files_origin);

// Percent-decoding of a URL path; invalid UTF-8 sequences in the result become
// U+FFFD. A "%" not followed by two hex digits is kept as is.
std::string percent_decode_lossy(std::string_view text);

}  // namespace talvo::shell
