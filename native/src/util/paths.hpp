#pragma once
// Path rules as pure functions over text. Two rule sets: the Windows one
// (drive letters, UNC, device and verbatim prefixes, both separators) that
// stored settings and imported folders may have been written under, and the
// POSIX one of the host. Nothing here touches the file system or makes a path
// canonical: every test is on the components as written.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::paths {

enum class Rules { Windows, Posix };

// The rule set of the platform this program runs on.
inline constexpr Rules kHostRules = Rules::Posix;

// True for a byte that separates components under the given rules.
bool is_separator(char c, Rules rules);

// Windows: a drive letter and colon followed by a separator, a UNC path
// (\\server\share), a device path (\\.\name) or a verbatim path (\\?\...).
// A leading separator without a drive, a drive without a separator and a bare
// name are all relative. POSIX: a leading '/'.
bool is_absolute(std::string_view path, Rules rules = kHostRules);

// One component. Prefixes (drive, UNC, device, verbatim) keep their text with
// separators written as '\' and drive letters in upper case, so that equal
// prefixes compare equal as text.
struct Component {
  enum class Kind { Prefix, Root, Parent, Name };
  Kind kind;
  std::string text;
  friend bool operator==(const Component&, const Component&) = default;
  friend std::strong_ordering operator<=>(const Component&, const Component&) = default;
};

// Splits a path: an optional prefix, a root when the path has one (written or
// implied by a UNC or device prefix), then the names. Repeated separators and
// "." components vanish; ".." stays as a Parent component.
std::vector<Component> components(std::string_view path, Rules rules = kHostRules);

// Component-wise equality: "C:\a\\b\" equals "c:/a/./b" under Windows rules.
bool same_path(std::string_view a, std::string_view b, Rules rules = kHostRules);

// True when the folder's components are the leading components of the path;
// a folder lies under itself.
bool lies_under(std::string_view path, std::string_view folder, Rules rules = kHostRules);

// Orders paths component by component (prefix before root before names).
std::strong_ordering compare_paths(std::string_view a, std::string_view b, Rules rules = kHostRules);

// The path's components as one text, for sorting and matching many paths
// without splitting them again for every comparison: keys compare byte by
// byte exactly as compare_paths compares the paths, two paths are the same
// path exactly when their keys are equal, and a path lies under a folder
// exactly when the folder's key begins the path's key.
std::string order_key(std::string_view path, Rules rules = kHostRules);

// The last name of a path, trailing separators and "." ignored: "C:\a\b\"
// gives "b". None when the path ends in ".." or has no name (a root, a bare
// prefix, the empty path).
std::optional<std::string_view> file_name(std::string_view path, Rules rules = kHostRules);

// The path without its last component (a view into the text), trailing
// separators dropped but a root kept: "/a/b" gives "/a", "/a" gives "/", "a"
// gives "". None when there is no last component to drop ("/", "C:\", "").
std::optional<std::string_view> parent(std::string_view path, Rules rules = kHostRules);

// Joins a folder name onto a path: one separator ('\' on Windows, '/' on
// POSIX) is added unless the base is empty, already ends with a separator or,
// on Windows, is only a drive letter and colon.
std::string join(std::string_view base, std::string_view name, Rules rules = kHostRules);

}  // namespace talvo::paths
