/*
 * Maps C++ types to and from JSON through one Codec per kind of type, picked at compile time and
 * combined recursively for optionals, vectors and records. Each codec has two readers, one over a
 * parsed Value and one streaming from a Reader, plus two writers. The Value readers return their
 * message in err, while the streaming ones must leave the failure in the Reader, because
 * from_text() takes its error from there. A record starts from its default record, members
 * overwrite it, and a seen array then decides which absent fields are acceptable. After a failure
 * the output may be half filled, so the entry points drop it.
 */
#pragma once
// Records declared once, read and written by the common rules.
//
// Declare a record by specialising RecordSpec:
//
//   struct Failure { std::string message; };
//   template <> struct json::RecordSpec<Failure> {
//     static constexpr std::string_view name = "Failure";
//     static constexpr auto fields = std::make_tuple(json::field("message", &Failure::message));
//   };
//
// and optionally `static Failure defaults();` for a record whose missing
// fields take the values of its default record, and
// `static constexpr bool object_only = true;` for a record that is read from a
// JSON object alone (an array then fails like any other non-object). Per field, field_or_default()
// makes that one field default (to the value C{} or defaults() holds) in a
// record without defaults. An std::optional field that is missing from an
// object reads as none; in the array form it still needs its element.
//
// Enumerations specialise EnumSpec with their value texts in declaration order:
//
//   template <> struct json::EnumSpec<RecorderState> {
//     static constexpr std::array values{std::pair{std::string_view("idle"), RecorderState::Idle}, ...};
//   };
//
// What every record then has:
//   to_text(r)        compact text, fields in declaration order, none as null
//   to_value(r)       a Value (members sorted by key)
//   from_value<T>(v)  members visited in the object's order, a repeated key
//                     (only possible in a raw object) fails "duplicate field"
//   from_text<T>(s)   streaming: members in text order, repeated known key
//                     fails, unknown keys skipped; errors end " at line L column C"
// Writing fails only for a path that is not valid UTF-8.

#include <array>
#include <cmath>
#include <limits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "protocol/json/describe.hpp"
#include "protocol/json/reader.hpp"
#include "protocol/json/value.hpp"
#include "protocol/json/writer.hpp"
#include "protocol/util/result.hpp"

namespace talvo::json {

template <class C>
struct RecordSpec;
template <class E>
struct EnumSpec;

// One JSON member tied to one data member. The pointer to member lets the record codec reach the
// value as out.*(fd.member), with Type choosing the codec at compile time.
template <class C, class T>
struct Field {
  using Record = C;
  using Type = T;
  // Not owned, so the text must outlive the spec; a string literal does. It is matched exactly,
  // including case, when reading.
  std::string_view key;
  T C::*member;
  // Consulted only when the member is absent. A member that is present but malformed still fails.
  bool has_default;
};

template <class C, class T>
constexpr Field<C, T> field(std::string_view key, T C::*member) {
  return {key, member, false};
}
template <class C, class T>
constexpr Field<C, T> field_or_default(std::string_view key, T C::*member) {
  return {key, member, true};
}

// Both the fields and the name are needed for the record codec to be chosen. With either one
// absent, Codec<T> stays an undefined template and its use fails to compile.
template <class T>
concept IsRecord = requires { RecordSpec<T>::fields; RecordSpec<T>::name; };
template <class T>
concept IsEnum = requires { EnumSpec<T>::values; };
template <class C>
concept HasDefaults = requires { RecordSpec<C>::defaults(); };
// The nested requires tests the value of object_only and not just its presence, so a spec that
// sets it to false still accepts the array form.
template <class C>
concept ObjectOnly = requires { requires RecordSpec<C>::object_only; };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Gives the starting state for every record read. Fields that may be absent are never assigned
// later, so whatever this returns for them is what the caller sees.
template <class C>
C default_record() {
  if constexpr (HasDefaults<C>) {
    return RecordSpec<C>::defaults();
  } else {
    return C{};
  }
}

// ---------------------------------------------------------------------------
// Codecs: one per kind of field.

template <class T, class = void>
struct Codec;

namespace detail {

// Reads an integer-kinded value and checks the target range.
template <class T>
bool integer_from_value(const Value& v, T& out, std::string& err, std::string_view expecting) {
  // Non-negative input is compared as uint64_t, so no narrowing happens before the check. For
  // uint8_t the limit is 255: 255 is stored, 300 is reported as an invalid value.
  if (v.is_uint()) {
    uint64_t u = v.as_uint();
    if (u <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      out = static_cast<T>(u);
      return true;
    }
    err = invalid_value(describe_uint(u), expecting);
    return false;
  }
  if (v.is_int()) {
    int64_t i = v.as_int();
    // An unsigned target has no branch here, so a value held as a signed integer is always out of
    // range for it. For int32_t, -5 is at or above the minimum and is stored.
    if constexpr (std::is_signed_v<T>) {
      if (i >= static_cast<int64_t>(std::numeric_limits<T>::min())) {
        out = static_cast<T>(i);
        return true;
      }
    }
    err = invalid_value(describe_int(i), expecting);
    return false;
  }
  // Values of other kinds, such as a string or null, are a type failure and not a range failure.
  err = invalid_type(describe(v), expecting);
  return false;
}

// Decides by the first byte whether a number follows, then goes through a Value so that range
// checks and messages are the same as in integer_from_value(). The range failure is raised after
// the number has been consumed, which fixes the position it reports.
template <class T>
bool integer_from_text(Reader& r, T& out, std::string_view expecting) {
  auto c = r.peek_ws();
  if (!c) return r.fail_peek(SyntaxError::EofWhileParsingValue);
  if (*c != '-' && !(*c >= '0' && *c <= '9')) {
    std::string found;
    if (!r.describe_next(found)) return false;
    return r.fail_custom(invalid_type(found, expecting));
  }
  Number n;
  if (!r.parse_number(n)) return false;
  std::string err;
  if (!integer_from_value(n.to_value(), out, err, expecting)) return r.fail_custom(std::move(err));
  return true;
}

// Describing the value also consumes it, so the failure is positioned after that. If the value is
// itself malformed, its syntax error is kept and the type message is never made.
inline bool type_mismatch(Reader& r, std::string_view expecting) {
  std::string found;
  if (!r.describe_next(found)) return false;
  return r.fail_custom(invalid_type(found, expecting));
}

// An empty result means the failure is already recorded in the reader, so callers just return
// false. It also satisfies the peek_ws() precondition of the reader's value methods.
inline std::optional<char> peek_value(Reader& r) {
  auto c = r.peek_ws();
  if (!c) r.fail_peek(SyntaxError::EofWhileParsingValue);
  return c;
}

// Walks one sequence: calls element(index) for each element until ']' and
// eats the ']'. element returns false to stop with a failure.
template <class F>
bool read_seq(Reader& r, F&& element) {
  // The caller has already called enter() and eaten the '[', and calls leave() afterwards. For
  // [1,2] element runs with 0, then the comma is eaten and it runs with 1, then ']' ends the loop.
  bool first = true;
  for (std::size_t i = 0;; ++i) {
    auto c = r.peek_ws();
    if (!c) return r.fail_peek(SyntaxError::EofWhileParsingList);
    if (*c == ']') break;
    if (!first) {
      if (*c != ',') return r.fail_peek(SyntaxError::ExpectedListCommaOrEnd);
      r.eat();
      c = r.peek_ws();
      if (!c) return r.fail_peek(SyntaxError::EofWhileParsingValue);
      // Checked only after a comma, so [] is accepted by the test above while [1,] fails here.
      if (*c == ']') return r.fail_peek(SyntaxError::TrailingComma);
    }
    first = false;
    if (!element(i)) return false;
  }
  // The loop only peeked at ']', so it is eaten here, once for the empty and the filled case
  // alike.
  r.eat();
  return true;
}

}  // namespace detail

// As in the other codecs, the overload taking a Value reports through err and the one taking a
// Reader reports through the reader.
template <>
struct Codec<bool> {
  static constexpr std::string_view expecting = "a boolean";
  static bool read(const Value& v, bool& out, std::string& err) {
    if (!v.is_bool()) {
      err = invalid_type(describe(v), expecting);
      return false;
    }
    out = v.as_bool();
    return true;
  }
  static bool read(Reader& r, bool& out) {
    auto c = detail::peek_value(r);
    if (!c) return false;
    if (*c == 't') {
      r.eat();
      out = true;
      // Only the first letter has been matched so far, and out is already set. A misspelling such
      // as "trux" is caught here, and the caller must then ignore out.
      return r.parse_ident("rue");
    }
    if (*c == 'f') {
      r.eat();
      out = false;
      return r.parse_ident("alse");
    }
    return detail::type_mismatch(r, expecting);
  }
  static bool write_text(std::string& out, bool b) {
    out.append(b ? "true" : "false");
    return true;
  }
  static bool write_value(Value& out, bool b) {
    out = b;
    return true;
  }
};

// Shared body for the integer types listed below. Another integer type needs its own Codec
// specialisation and a name in expecting, since an unlisted type would be called "u8" in messages.
template <class T>
struct IntegerCodec {
  static constexpr std::string_view expecting = std::is_same_v<T, uint32_t>   ? "u32"
                                                : std::is_same_v<T, uint64_t> ? "u64"
                                                : std::is_same_v<T, int64_t>  ? "i64"
                                                : std::is_same_v<T, int32_t>  ? "i32"
                                                : std::is_same_v<T, uint16_t> ? "u16"
                                                                              : "u8";
  static bool read(const Value& v, T& out, std::string& err) {
    return detail::integer_from_value(v, out, err, expecting);
  }
  static bool read(Reader& r, T& out) { return detail::integer_from_text(r, out, expecting); }
  static bool write_text(std::string& out, T v) {
    // Signedness is settled at compile time, so a large uint64_t is never passed through a signed
    // type on its way out.
    if constexpr (std::is_signed_v<T>) {
      write_int(out, v);
    } else {
      write_uint(out, v);
    }
    return true;
  }
  static bool write_value(Value& out, T v) {
    if constexpr (std::is_signed_v<T>) {
      // Widened to one fixed signed or unsigned type, so that the Value constructor chosen does
      // not depend on which built-in type T is an alias of.
      out = Value(static_cast<long long>(v));
    } else {
      out = Value(static_cast<unsigned long long>(v));
    }
    return true;
  }
};
template <>
struct Codec<uint8_t> : IntegerCodec<uint8_t> {};
template <>
struct Codec<uint16_t> : IntegerCodec<uint16_t> {};
template <>
struct Codec<uint32_t> : IntegerCodec<uint32_t> {};
template <>
struct Codec<uint64_t> : IntegerCodec<uint64_t> {};
template <>
struct Codec<int32_t> : IntegerCodec<int32_t> {};
template <>
struct Codec<int64_t> : IntegerCodec<int64_t> {};

// Accepts integers as well as fractions, so 3 reads as 3.0. Integers too large for a double's
// 53-bit precision may be rounded.
template <>
struct Codec<double> {
  static constexpr std::string_view expecting = "f64";
  static bool read(const Value& v, double& out, std::string& err) {
    if (!v.is_number()) {
      err = invalid_type(describe(v), expecting);
      return false;
    }
    out = v.to_double();
    return true;
  }
  static bool read(Reader& r, double& out) {
    auto c = detail::peek_value(r);
    if (!c) return false;
    if (*c != '-' && !(*c >= '0' && *c <= '9')) return detail::type_mismatch(r, expecting);
    Number n;
    if (!r.parse_number(n)) return false;
    out = n.to_value().to_double();
    return true;
  }
  static bool write_text(std::string& out, double d) {
    write_double(out, d);
    return true;
  }
  static bool write_value(Value& out, double d) {
    // JSON has no infinity or NaN, so these become a null Value. Such a member does not read back
    // as a double, because null is not a number; an optional one reads back as none.
    out = std::isfinite(d) ? Value(d) : Value();
    return true;
  }
};

template <>
struct Codec<std::string> {
  static constexpr std::string_view expecting = "a string";
  static bool read(const Value& v, std::string& out, std::string& err) {
    if (!v.is_string()) {
      err = invalid_type(describe(v), expecting);
      return false;
    }
    out = v.as_string();
    return true;
  }
  static bool read(Reader& r, std::string& out) {
    auto c = detail::peek_value(r);
    if (!c) return false;
    if (*c != '"') return detail::type_mismatch(r, expecting);
    r.eat();
    // The target may still hold text from the default record, so it is emptied before the body is
    // parsed.
    out.clear();
    return r.parse_string_body(out);
  }
  static bool write_text(std::string& out, const std::string& s) {
    write_string(out, s);
    return true;
  }
  static bool write_value(Value& out, const std::string& s) {
    out = s;
    return true;
  }
};

// File-system paths travel as strings. Any string reads as a path; a path
// that is not valid UTF-8 cannot be written.
template <>
struct Codec<std::filesystem::path> {
  static constexpr std::string_view expecting = "path string";
  static bool read(const Value& v, std::filesystem::path& out, std::string& err) {
    if (!v.is_string()) {
      err = invalid_type(describe(v), expecting);
      return false;
    }
    // No check is made that the path exists or is well formed; that is left to whoever uses it.
    out = std::filesystem::path(v.as_string());
    return true;
  }
  static bool read(Reader& r, std::filesystem::path& out) {
    auto c = detail::peek_value(r);
    if (!c) return false;
    if (*c != '"') return detail::type_mismatch(r, expecting);
    r.eat();
    std::string s;
    if (!r.parse_string_body(s)) return false;
    out = std::filesystem::path(std::move(s));
    return true;
  }
  static bool write_text(std::string& out, const std::filesystem::path& p) {
    // The one place among these codecs where writing starts a failure; the containers only pass it
    // on. That is why to_text() and to_value() can use a single fixed message for any false
    // result.
    if (!is_valid_utf8(p.native())) return false;
    write_string(out, p.native());
    return true;
  }
  static bool write_value(Value& out, const std::filesystem::path& p) {
    if (!is_valid_utf8(p.native())) return false;
    out = p.native();
    return true;
  }
};

// Any JSON value (objects sorted, last of a repeated key kept).
template <>
struct Codec<Value> {
  static bool read(const Value& v, Value& out, std::string&) {
    out = v;
    // The copy may come from a raw object that keeps repeats and text order. Normalising it makes
    // the result match what the streaming overload gets from parse_value() with raw set to false.
    normalize(out);
    return true;
  }
  static bool read(Reader& r, Value& out) {
    if (!detail::peek_value(r)) return false;
    return r.parse_value(out, false);
  }
  static bool write_text(std::string& out, const Value& v) {
    // The qualification is required, because the unqualified name would find this codec's own
    // write_value() first.
    json::write_value(out, v);
    return true;
  }
  static bool write_value(Value& out, const Value& v) {
    out = v;
    return true;
  }
};

// Null maps to none in both directions and everything else goes to the inner codec. An
// optional<Value> therefore reads null as none and never as a Value holding null.
template <class T>
struct Codec<std::optional<T>> {
  static constexpr std::string_view expecting = Codec<T>::expecting;
  static bool read(const Value& v, std::optional<T>& out, std::string& err) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    // Read into a temporary, so out is changed only once the inner value has been accepted.
    T inner{};
    if (!Codec<T>::read(v, inner, err)) return false;
    out = std::move(inner);
    return true;
  }
  static bool read(Reader& r, std::optional<T>& out) {
    auto c = detail::peek_value(r);
    if (!c) return false;
    // No other JSON value starts with 'n', so one byte is enough to choose the null branch.
    if (*c == 'n') {
      r.eat();
      out.reset();
      return r.parse_ident("ull");
    }
    T inner{};
    if (!Codec<T>::read(r, inner)) return false;
    out = std::move(inner);
    return true;
  }
  static bool write_text(std::string& out, const std::optional<T>& v) {
    if (!v) {
      out.append("null");
      return true;
    }
    return Codec<T>::write_text(out, *v);
  }
  static bool write_value(Value& out, const std::optional<T>& v) {
    if (!v) {
      out = Value();
      return true;
    }
    return Codec<T>::write_value(out, *v);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expecting = "a sequence";
  static bool read(const Value& v, std::vector<T>& out, std::string& err) {
    if (!v.is_array()) {
      err = invalid_type(describe(v), expecting);
      return false;
    }
    // Replaces the old contents, so elements from a default record are not kept in front of the
    // ones read.
    out.clear();
    out.reserve(v.as_array().size());
    for (const auto& e : v.as_array()) {
      T item{};
      if (!Codec<T>::read(e, item, err)) return false;
      out.push_back(std::move(item));
    }
    return true;
  }
  static bool read(Reader& r, std::vector<T>& out) {
    auto c = detail::peek_value(r);
    if (!c) return false;
    if (*c != '[') return detail::type_mismatch(r, expecting);
    // Nesting is counted before the bracket is eaten. On the failing paths leave() is not called,
    // which does no harm because the reader refuses further work after its first failure.
    if (!r.enter()) return false;
    r.eat();
    out.clear();
    bool ok = detail::read_seq(r, [&](std::size_t) {
      T item{};
      if (!Codec<T>::read(r, item)) return false;
      out.push_back(std::move(item));
      return true;
    });
    if (!ok) return false;
    r.leave();
    return true;
  }
  static bool write_text(std::string& out, const std::vector<T>& v) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      // The separator goes before each element but the first, so an empty vector gives [] and two
      // elements give one comma.
      if (i) out.push_back(',');
      if (!Codec<T>::write_text(out, v[i])) return false;
    }
    out.push_back(']');
    return true;
  }
  static bool write_value(Value& out, const std::vector<T>& v) {
    Array a;
    a.reserve(v.size());
    for (const auto& e : v) {
      Value item;
      if (!Codec<T>::write_value(item, e)) return false;
      a.push_back(std::move(item));
    }
    out = std::move(a);
    return true;
  }
};

// Enumerations: read from a string, or from a one-member object whose value is
// null ({"diskLow":null}); written as their value text.
template <class E>
struct Codec<E, std::enable_if_t<IsEnum<E>>> {
  static constexpr std::string_view expecting = "string or map";

  static std::vector<std::string_view> names() {
    std::vector<std::string_view> out;
    for (const auto& [text, value] : EnumSpec<E>::values) out.push_back(text);
    return out;
  }
  // Scans the table in order. When two texts share a value, both are readable, and text_of()
  // writes the one listed first.
  static bool lookup(std::string_view text, E& out, std::string& err) {
    for (const auto& [t, value] : EnumSpec<E>::values) {
      if (t == text) {
        out = value;
        return true;
      }
    }
    // The list of accepted names is built only on failure, for the message.
    auto all = names();
    err = unknown_variant(text, all);
    return false;
  }
  // An enumerator absent from the table yields an empty text, which the writers pass on without
  // failing. Every enumerator that can be written therefore needs its pair in values.
  static std::string_view text_of(E e) {
    for (const auto& [t, value] : EnumSpec<E>::values)
      if (value == e) return t;
    return {};
  }
  static bool read(const Value& v, E& out, std::string& err) {
    if (v.is_string()) return lookup(v.as_string(), out, err);
    if (v.is_object()) {
      const auto& o = v.as_object();
      // The size test comes first because begin() is dereferenced next, which needs at least one
      // member.
      if (o.size() != 1) {
        err = invalid_value("map", "map with a single key");
        return false;
      }
      const auto& [key, inner] = *o.begin();
      // The name is looked up before the inner value is examined, so an unknown name is reported
      // even when its value is also wrong. The streaming overload keeps the same order.
      if (!lookup(key, out, err)) return false;
      if (!inner.is_null()) {
        err = invalid_type(describe(inner), "unit");
        return false;
      }
      return true;
    }
    err = invalid_type(describe(v), expecting);
    return false;
  }
  static bool read(Reader& r, E& out) {
    auto c = detail::peek_value(r);
    if (!c) return false;
    std::string err;
    if (*c == '"') {
      r.eat();
      std::string s;
      if (!r.parse_string_body(s)) return false;
      if (!lookup(s, out, err)) return r.fail_custom(std::move(err));
      return true;
    }
    // For {"diskLow":null} this eats the brace, reads and looks up the key, takes the colon,
    // matches null and then expects the closing brace. An empty object fails at the key test,
    // since '}' is not a quote.
    if (*c == '{') {
      if (!r.enter()) return false;
      r.eat();
      auto k = r.peek_ws();
      if (!k) return r.fail_peek(SyntaxError::EofWhileParsingValue);
      if (*k != '"') return r.fail_peek(SyntaxError::KeyMustBeAString);
      r.eat();
      std::string key;
      if (!r.parse_string_body(key)) return false;
      if (!lookup(key, out, err)) return r.fail_custom(std::move(err));
      if (!r.parse_colon()) return false;
      auto n = detail::peek_value(r);
      if (!n) return false;
      if (*n != 'n') return detail::type_mismatch(r, "unit");
      r.eat();
      if (!r.parse_ident("ull")) return false;
      r.leave();
      auto close = r.peek_ws();
      if (!close) return r.fail(SyntaxError::EofWhileParsingObject);
      // A second member would show up here as a comma and is refused, which enforces the
      // single-key rule without counting members.
      if (*close != '}') return r.fail(SyntaxError::ExpectedSomeValue);
      r.eat();
      return true;
    }
    // Unlike the Value overload, which describes the wrong type, the streaming form reports a
    // syntax error for any other first byte.
    return r.fail_peek(SyntaxError::ExpectedSomeValue);
  }
  static bool write_text(std::string& out, E e) {
    write_string(out, text_of(e));
    return true;
  }
  static bool write_value(Value& out, E e) {
    out = std::string(text_of(e));
    return true;
  }
};

// Records.
template <class C>
struct Codec<C, std::enable_if_t<IsRecord<C>>> {
  static constexpr auto& fields() { return RecordSpec<C>::fields; }
  // Doubles as the "no such field" result of index_of(), one past the last valid index.
  static constexpr std::size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(RecordSpec<C>::fields)>>;

  // The readers here call this function and not the string object below, so their messages do not
  // depend on that object having been initialised yet.
  static std::string expecting_text() { return "struct " + std::string(RecordSpec<C>::name); }
  // Some callers want the same text as a constant-like value.
  static inline const std::string expecting = expecting_text();

  template <class F>
  static void for_each(F&& f) {
    // The fold over the comma operator visits fields strictly in declaration order and cannot stop
    // early. Callbacks that need to stop keep an ok flag and return at once when it is false.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (f(std::get<I>(fields()), std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<kCount>{});
  }

  // Calls f(field) for the field at runtime index i.
  template <class F>
  static bool visit_index(std::size_t i, F&& f) {
    // The callback is compiled for every field's type but run for one. An index of kCount matches
    // nothing and gives false with no error recorded, so callers must rule out unknown keys first.
    bool result = false;
    for_each([&](const auto& fd, auto idx) {
      if (idx == i) result = f(fd);
    });
    return result;
  }

  static std::size_t index_of(std::string_view key) {
    std::size_t found = kCount;
    for_each([&](const auto& fd, auto idx) {
      // The first match wins if a spec lists the same key twice.
      if (found == kCount && fd.key == key) found = idx;
    });
    return found;
  }

  // Either source is enough: a default record covers all its fields, has_default covers just the
  // one.
  template <class FieldT>
  static bool field_has_default(const FieldT& fd) {
    return HasDefaults<C> || fd.has_default;
  }

  // After all members: defaults, nones, or the first missing field.
  static bool finish_missing(C& out, const std::array<bool, kCount>& seen, std::string& err) {
    bool ok = true;
    for_each([&](const auto& fd, auto idx) {
      // Fields are checked in declaration order and the first missing one is reported, whatever
      // order the members had in the input.
      if (!ok || seen[idx]) return;
      using T = typename std::remove_cvref_t<decltype(fd)>::Type;
      if (field_has_default(fd)) return;  // out already holds the default
      // Tested after the default, so an optional field with a default keeps it. Without one the
      // field is reset, as a member initialiser in C may have left a value in it.
      if constexpr (IsOptional<T>::value) {
        (out.*(fd.member)).reset();
        return;
      }
      err = missing_field(fd.key);
      ok = false;
    });
    return ok;
  }

  static bool read(const Value& v, C& out, std::string& err) {
    out = default_record<C>();
    if (v.is_object()) {
      std::array<bool, kCount> seen{};
      for (const auto& member : v.as_object()) {
        const std::string& key = member.first;
        const Value& value = member.second;  // a plain reference: lambdas may not capture bindings everywhere
        std::size_t i = index_of(key);
        // Unknown keys are ignored before the repeat check, so repeats among them do not fail.
        if (i == kCount) continue;
        if (seen[i]) {
          err = duplicate_field(key);
          return false;
        }
        // Records that the key appeared, even with a null value. A present null is thus judged by
        // the field's codec and is never replaced by the default.
        seen[i] = true;
        bool ok = visit_index(i, [&](const auto& fd) {
          using T = typename std::remove_cvref_t<decltype(fd)>::Type;
          return Codec<T>::read(value, out.*(fd.member), err);
        });
        if (!ok) return false;
      }
      return finish_missing(out, seen, err);
    }
    if (v.is_array() && !ObjectOnly<C>) {
      const auto& a = v.as_array();
      bool ok = true;
      for_each([&](const auto& fd, auto idx) {
        if (!ok) return;
        using T = typename std::remove_cvref_t<decltype(fd)>::Type;
        // Elements match fields by position. With three fields and no defaults, a two-element
        // array fails at index 2 with a length of 2. An optional field gets no exemption here,
        // unlike in finish_missing().
        if (idx >= a.size()) {
          if (field_has_default(fd)) return;
          err = invalid_length(idx, struct_arity(RecordSpec<C>::name, kCount));
          ok = false;
          return;
        }
        ok = Codec<T>::read(a[idx], out.*(fd.member), err);
      });
      if (!ok) return false;
      // Surplus elements are noticed only after the known ones have been read, so a bad element is
      // reported in preference to the excess length.
      if (a.size() > kCount) {
        err = invalid_length(a.size(), "fewer elements in array");
        return false;
      }
      return true;
    }
    err = invalid_type(describe(v), expecting_text());
    return false;
  }

  static bool read(Reader& r, C& out) {
    auto c = detail::peek_value(r);
    if (!c) return false;
    // Set before the form is known, because both forms rely on out already holding the defaults.
    out = default_record<C>();
    if (*c == '[' && !ObjectOnly<C>) return read_seq_form(r, out);
    if (*c == '{') return read_map_form(r, out);
    return detail::type_mismatch(r, expecting_text());
  }

  // Reads elements by position while the text streams past. Failures come in two sorts: those
  // already recorded in the reader, and a length failure held in err until the sequence has been
  // closed.
  static bool read_seq_form(Reader& r, C& out) {
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    bool ok = true;
    bool short_array = false;
    std::string err;
    for_each([&](const auto& fd, auto idx) {
      // Once the array has ended, the remaining fields are only checked for defaults. With fields
      // a, b and c where only b has a default, [1] ends at b, which passes, and then c fails with
      // length 2.
      if (!ok || short_array) {
        if (ok && short_array && !field_has_default(fd)) {
          err = invalid_length(idx, struct_arity(RecordSpec<C>::name, kCount));
          ok = false;
        }
        return;
      }
      using T = typename std::remove_cvref_t<decltype(fd)>::Type;
      auto p = r.peek_ws();
      if (!p) {
        ok = r.fail_peek(SyntaxError::EofWhileParsingList);
        return;
      }
      // The bracket is only peeked at, not eaten, so the closing step after the loop still finds
      // it.
      if (*p == ']') {
        short_array = true;
        if (!field_has_default(fd)) {
          err = invalid_length(idx, struct_arity(RecordSpec<C>::name, kCount));
          ok = false;
        }
        return;
      }
      if (!first) {
        if (*p != ',') {
          ok = r.fail_peek(SyntaxError::ExpectedListCommaOrEnd);
          return;
        }
        r.eat();
        p = r.peek_ws();
        if (!p) {
          ok = r.fail_peek(SyntaxError::EofWhileParsingValue);
          return;
        }
        if (*p == ']') {
          ok = r.fail_peek(SyntaxError::TrailingComma);
          return;
        }
      }
      first = false;
      ok = Codec<T>::read(r, out.*(fd.member));
    });
    if (!ok) {
      // Tells the two sorts apart. A failure the reader already holds is returned as it is;
      // otherwise err holds the length message.
      if (r.failed()) return false;
      // A length failure is reported once the sequence has been closed.
      r.end_seq_quiet();
      return r.fail_custom(std::move(err));
    }
    // Reached when all fields are filled or defaulted, with the closing bracket still to be
    // consumed.
    if (!r.end_seq()) return false;
    r.leave();
    return true;
  }

  static bool read_map_form(Reader& r, C& out) {
    if (!r.enter()) return false;
    r.eat();
    std::array<bool, kCount> seen{};
    bool first = true;
    std::string key;
    for (;;) {
      auto p = r.peek_ws();
      if (!p) return r.fail_peek(SyntaxError::EofWhileParsingObject);
      // Reached with no comma pending, so {} ends here. After a comma the same byte is a trailing
      // comma, as in {"a":1,}.
      if (*p == '}') break;
      if (!first) {
        if (*p != ',') return r.fail_peek(SyntaxError::ExpectedObjectCommaOrEnd);
        r.eat();
        p = r.peek_ws();
        if (!p) return r.fail_peek(SyntaxError::EofWhileParsingValue);
      }
      first = false;
      if (*p == '}') return r.fail_peek(SyntaxError::TrailingComma);
      if (*p != '"') return r.fail_peek(SyntaxError::KeyMustBeAString);
      r.eat();
      key.clear();
      if (!r.parse_string_body(key)) return false;
      std::size_t i = index_of(key);
      // Tested before the colon and value are read, so the failure is positioned at the repeated
      // key and its value is never decoded.
      if (i != kCount && seen[i]) return r.fail_custom(duplicate_field(key));
      if (!r.parse_colon()) return false;
      if (i == kCount) {
        // skip_value() requires white space to have been skipped and a byte to be present, so both
        // are ensured here. The skipped value must still be well-formed JSON.
        if (!r.peek_ws()) return r.fail_peek(SyntaxError::EofWhileParsingValue);
        if (!r.skip_value()) return false;
        continue;
      }
      seen[i] = true;
      bool ok = visit_index(i, [&](const auto& fd) {
        using T = typename std::remove_cvref_t<decltype(fd)>::Type;
        return Codec<T>::read(r, out.*(fd.member));
      });
      if (!ok) return false;
    }
    r.eat();  // '}'
    r.leave();
    std::string err;
    // Runs after the brace has been eaten, so a missing field is reported at the end of its
    // object.
    if (!finish_missing(out, seen, err)) return r.fail_custom(std::move(err));
    return true;
  }

  static bool write_text(std::string& out, const C& v) {
    out.push_back('{');
    bool ok = true;
    for_each([&](const auto& fd, auto idx) {
      if (!ok) return;
      using T = typename std::remove_cvref_t<decltype(fd)>::Type;
      // The index is the field's position, and every field is written, none included, so the comma
      // needs no other bookkeeping.
      if (idx) out.push_back(',');
      write_string(out, fd.key);
      out.push_back(':');
      ok = Codec<T>::write_text(out, v.*(fd.member));
    });
    // Added even after a failure, when the text is incomplete. Callers must go by the returned
    // flag before using out.
    out.push_back('}');
    return ok;
  }

  static bool write_value(Value& out, const C& v) {
    Object o;
    bool ok = true;
    for_each([&](const auto& fd, auto) {
      if (!ok) return;
      using T = typename std::remove_cvref_t<decltype(fd)>::Type;
      Value item;
      ok = Codec<T>::write_value(item, v.*(fd.member));
      o.set(std::string(fd.key), std::move(item));
    });
    out = std::move(o);
    return ok;
  }
};

// ---------------------------------------------------------------------------
// Entry points.

template <class T>
Result<T> from_value(const Value& v) {
  // T must be default constructible, here and wherever a codec builds an element or an optional's
  // inner value.
  T out{};
  std::string err;
  if (!Codec<T>::read(v, out, err)) return Error(std::move(err));
  return out;
}

template <class T>
Result<T> from_text(std::string_view text) {
  Reader r(text);
  T out{};
  // Codec<T>::read() stops after one value, so end() is needed to refuse trailing text such as a
  // second value. It runs only if the read succeeded, which keeps the first error.
  if (!Codec<T>::read(r, out) || !r.end()) return Error(r.error());
  return out;
}

template <class T>
Result<std::string> to_text(const T& v) {
  std::string out;
  if (!Codec<T>::write_text(out, v)) return Error(std::string(kInvalidPathText));
  return out;
}

template <class T>
Result<Value> to_value(const T& v) {
  Value out;
  if (!Codec<T>::write_value(out, v)) return Error(std::string(kInvalidPathText));
  return out;
}

// For records with no path inside: writing cannot fail.
template <class T>
std::string to_text_unchecked(const T& v) {
  // The success flag is dropped, so a path that cannot be written would leave incomplete text with
  // no sign of it. Use to_text() for any type that contains a path, even nested.
  std::string out;
  Codec<T>::write_text(out, v);
  return out;
}
template <class T>
Value to_value_unchecked(const T& v) {
  // The same precondition holds as for to_text_unchecked(), because the flag is ignored here too.
  Value out;
  Codec<T>::write_value(out, v);
  return out;
}

}  // namespace talvo::json
