/*
 * Works on paths purely as text, under Windows or Posix rules, without asking the file system.
 * components() splits a path into prefix, root and names; equality, containment and ordering all
 * compare those lists, so doubled separators and "." make no difference. order_key() packs the
 * same split into one string that can be compared bytewise. file_name() and parent() instead scan
 * backwards from the end through last_component() and return views into the caller's path, which
 * must outlive them.
 */
#include "util/paths.hpp"

#include <algorithm>
#include <optional>

namespace talvo::paths {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool any_sep(char c) { return c == '\\' || c == '/'; }

// `length` and `text` can differ in spelling: "c:" takes 2 bytes and reads "C:", and "//srv/share"
// reads "\\srv\share". Cut the path by `length`, compare by `text`.
struct Prefix {
  std::size_t length = 0;  // bytes of the path the prefix takes
  std::string text;        // its comparison form
  bool is_drive = false;   // "C:" alone: no root implied
  bool verbatim = false;   // "\\?\": only '\' separates
};

// The component that starts at `from`, up to the next separator, and the
// position just past that separator (or the end).
std::pair<std::string_view, std::size_t> next_component(std::string_view path, std::size_t from, bool verbatim) {
  std::size_t i = from;
  while (i < path.size() && !(verbatim ? path[i] == '\\' : any_sep(path[i]))) ++i;
  std::string_view comp = path.substr(from, i - from);
  // A position equal to the component's end means that no separator followed; windows_prefix
  // relies on this to tell "\\srv" from "\\srv\".
  return {comp, i < path.size() ? i + 1 : i};
}

std::optional<Prefix> windows_prefix(std::string_view p) {
  if (p.size() >= 2 && any_sep(p[0]) && any_sep(p[1])) {
    // The verbatim form changes meaning with another separator, so it is
    // recognised only as written with backslashes.
    if (p.substr(0, 4) == "\\\\?\\") {
      std::string_view rest = p.substr(4);
      Prefix out;
      out.verbatim = true;
      if (rest.substr(0, 4) == "UNC\\") {
        auto [server, after_server] = next_component(p, 8, true);
        auto [share, after_share] = next_component(p, after_server, true);
        out.text = "\\\\?\\UNC\\" + std::string(server);
        out.length = 8 + server.size();
        // True only if a backslash follows the server; it then belongs to the prefix along with
        // the share. "\\?\UNC\srv\share\x" gives 8 + 3, then 1 + 5 more: 17 bytes.
        if (after_server > 8 + server.size()) {
          out.text += "\\" + std::string(share);
          out.length += 1 + share.size();
        }
        return out;
      }
      if (rest.size() >= 3 && is_ascii_alpha(rest[0]) && rest[1] == ':' && rest[2] == '\\') {
        out.text = std::string("\\\\?\\") + ascii_upper(rest[0]) + ":";
        // Stops before the backslash, which components() then reads as the root.
        out.length = 6;
        return out;
      }
      auto [name, after] = next_component(p, 4, true);
      (void)after;
      out.text = "\\\\?\\" + std::string(name);
      out.length = 4 + name.size();
      return out;
    }
    if (p.size() >= 4 && p[2] == '.' && any_sep(p[3])) {
      auto [name, after] = next_component(p, 4, false);
      (void)after;
      Prefix out;
      out.text = "\\\\.\\" + std::string(name);
      out.length = 4 + name.size();
      return out;
    }
    auto [server, after_server] = next_component(p, 2, false);
    // A server without a share is no prefix: "\\srv" fails here and "\\srv\" at the empty share
    // below. components() then sees an ordinary rooted path with the name "srv".
    if (server.empty() || after_server == 2 + server.size()) return std::nullopt;
    auto [share, after_share] = next_component(p, after_server, false);
    (void)after_share;
    if (share.empty()) return std::nullopt;
    Prefix out;
    out.text = "\\\\" + std::string(server) + "\\" + std::string(share);
    out.length = 2 + server.size() + 1 + share.size();
    return out;
  }
  if (p.size() >= 2 && is_ascii_alpha(p[0]) && p[1] == ':') {
    Prefix out;
    out.text = std::string(1, ascii_upper(p[0])) + ":";
    out.length = 2;
    out.is_drive = true;
    return out;
  }
  return std::nullopt;
}

// Empty pieces and "." vanish, so "a//./b/" gives a and b. ".." stays as a component of its own,
// because what it leads to can depend on links on the disk.
void push_names(std::vector<Component>& out, std::string_view rest, bool (*sep)(char)) {
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && !sep(rest[j])) ++j;
    std::string_view name = rest.substr(i, j - i);
    if (name == "..") {
      out.push_back({Component::Kind::Parent, std::string(name)});
    } else if (!name.empty() && name != ".") {
      out.push_back({Component::Kind::Name, std::string(name)});
    }
    i = j + 1;
  }
}

bool backslash_only(char c) { return c == '\\'; }
bool slash_only(char c) { return c == '/'; }

}  // namespace

bool is_separator(char c, Rules rules) { return rules == Rules::Windows ? any_sep(c) : c == '/'; }

bool is_absolute(std::string_view path, Rules rules) {
  if (rules == Rules::Posix) return !path.empty() && path[0] == '/';
  auto prefix = windows_prefix(path);
  if (!prefix) return false;
  // "C:\x" is absolute, but "C:x" depends on the current folder of that drive. Every other kind of
  // prefix is absolute by itself.
  if (prefix->is_drive) return path.size() > 2 && any_sep(path[2]);
  return true;
}

std::vector<Component> components(std::string_view path, Rules rules) {
  std::vector<Component> out;
  if (rules == Rules::Posix) {
    if (!path.empty() && path[0] == '/') out.push_back({Component::Kind::Root, "/"});
    push_names(out, path, slash_only);
    return out;
  }
  auto prefix = windows_prefix(path);
  std::string_view rest = path;
  bool (*sep)(char) = any_sep;
  bool implied_root = false;
  if (prefix) {
    out.push_back({Component::Kind::Prefix, prefix->text});
    rest = path.substr(prefix->length);
    // In a verbatim path "/" is an ordinary character of a name.
    if (prefix->verbatim) sep = backslash_only;
    // Share and device prefixes always have a root, so "\\srv\share" and "\\srv\share\" come out
    // equal. A bare "C:" gets none, since it is not the same place as "C:\".
    implied_root = !prefix->is_drive && !prefix->verbatim;
  }
  if ((!rest.empty() && sep(rest[0])) || implied_root) out.push_back({Component::Kind::Root, "\\"});
  push_names(out, rest, sep);
  return out;
}

bool same_path(std::string_view a, std::string_view b, Rules rules) {
  return components(a, rules) == components(b, rules);
}

bool lies_under(std::string_view path, std::string_view folder, Rules rules) {
  auto p = components(path, rules);
  auto f = components(folder, rules);
  if (f.size() > p.size()) return false;
  // Whole components are compared: "/a/bc" does not lie under "/a/b", while a folder does lie
  // under itself.
  return std::equal(f.begin(), f.end(), p.begin());
}

std::strong_ordering compare_paths(std::string_view a, std::string_view b, Rules rules) {
  auto ca = components(a, rules);
  auto cb = components(b, rules);
  return std::lexicographical_compare_three_way(ca.begin(), ca.end(), cb.begin(), cb.end());
}

namespace {

// One component of a key: its kind, its bytes, then a 0 that ends it. Bytes
// 0 and 1 of the text are written as 1 1 and 1 2, so the 0 that ends a
// component sorts before any byte a longer text would have there, and a 0 is
// never met inside a component.
void append_key_component(std::string& key, Component::Kind kind, std::string_view text) {
  // The 1 added keeps a kind with value 0 from looking like the byte that ends a component.
  key.push_back(static_cast<char>(static_cast<int>(kind) + 1));
  for (char c : text) {
    if (c == '\0' || c == '\1') {
      key.push_back('\1');
      key.push_back(static_cast<char>(c + 1));
    } else {
      key.push_back(c);
    }
  }
  key.push_back('\0');
}

}  // namespace

// Keys order by component, not by raw text: "a/b" sorts before "a-b", because the 0 after "a" is
// smaller than "-", although "-" comes before "/" as a character.
std::string order_key(std::string_view path, Rules rules) {
  std::string key;
  key.reserve(path.size() + 16);
  if (rules == Rules::Posix) {
    // The same split as components(), without a string per component.
    if (!path.empty() && path[0] == '/') append_key_component(key, Component::Kind::Root, "/");
    std::size_t i = 0;
    while (i <= path.size()) {
      std::size_t j = path.find('/', i);
      // The end of the path stands in for a missing separator, so the last name is still taken and
      // i then passes the end and stops the loop.
      if (j == std::string_view::npos) j = path.size();
      std::string_view name = path.substr(i, j - i);
      if (name == "..") {
        append_key_component(key, Component::Kind::Parent, name);
      } else if (!name.empty() && name != ".") {
        append_key_component(key, Component::Kind::Name, name);
      }
      i = j + 1;
    }
    return key;
  }
  for (const auto& c : components(path, rules)) append_key_component(key, c.kind, c.text);
  return key;
}

namespace {

struct LastComponent {
  std::size_t start = 0, end = 0;  // the component's bytes
  std::size_t floor = 0;           // bytes of prefix and root, never dropped
  bool found = false;
};

// Scans from the end, skipping separators and "." pieces: in "/a/b/./" it drops "/", "." and "/"
// and finds "b" at bytes 3 to 4. `found` stays false when only a prefix, a root or "." pieces are
// there.
LastComponent last_component(std::string_view path, Rules rules) {
  LastComponent out;
  bool (*sep)(char) = rules == Rules::Windows ? any_sep : slash_only;
  std::size_t head = 0;
  if (rules == Rules::Windows) {
    if (auto prefix = windows_prefix(path)) {
      head = prefix->length;
      if (prefix->verbatim) sep = backslash_only;
    }
  }
  // Keeps the one separator that forms the root, so parent() of "/a" is "/" and not empty.
  out.floor = head + ((head < path.size() && sep(path[head])) ? 1 : 0);
  std::size_t end = path.size();
  for (;;) {
    while (end > head && sep(path[end - 1])) --end;
    std::size_t start = end;
    while (start > head && !sep(path[start - 1])) --start;
    if (start == end) return out;
    if (path.substr(start, end - start) == ".") {
      end = start;
      continue;
    }
    out.start = start;
    out.end = end;
    out.found = true;
    return out;
  }
}

}  // namespace

std::optional<std::string_view> file_name(std::string_view path, Rules rules) {
  auto last = last_component(path, rules);
  if (!last.found) return std::nullopt;
  std::string_view name = path.substr(last.start, last.end - last.start);
  // ".." names no file, yet parent() still drops it like any other component: the parent of "a/.."
  // is "a".
  if (name == "..") return std::nullopt;
  return name;
}

std::optional<std::string_view> parent(std::string_view path, Rules rules) {
  auto last = last_component(path, rules);
  if (!last.found) return std::nullopt;
  // Also removes the separators before the dropped component, but not past the floor: "/a//b"
  // gives "/a". A lone "a" gives an empty view, which differs from the nullopt for a path without
  // components.
  std::size_t end = last.start;
  while (end > last.floor && is_separator(path[end - 1], rules)) --end;
  return path.substr(0, end);
}

std::string join(std::string_view base, std::string_view name, Rules rules) {
  std::string out(base);
  // "C:" joined with "x" must stay "C:x"; a backslash in between would turn a path relative to the
  // drive's current folder into one from its root.
  bool bare_drive = rules == Rules::Windows && base.size() == 2 && is_ascii_alpha(base[0]) && base[1] == ':';
  if (!base.empty() && !is_separator(base.back(), rules) && !bare_drive) {
    out.push_back(rules == Rules::Windows ? '\\' : '/');
  }
  out.append(name);
  return out;
}

}  // namespace talvo::paths
