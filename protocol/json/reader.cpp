/*
 * Reads JSON text by recursive descent, with one cursor that moves forward through a view of the
 * text. The parse functions at the end read one value and then require that only whitespace
 * remains; the smaller steps, such as closing a list or describing the next value, let a caller
 * walk the text itself. A step returns false on failure, and the first error is kept with its line
 * and column, so callers just pass the false upwards. Errors about a byte already consumed go
 * through fail, those about the byte still ahead through fail_peek.
 */
#include "protocol/json/reader.hpp"
#include "protocol/json/utf8.hpp"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <locale.h>

#include "protocol/json/describe.hpp"

namespace talvo::json {

std::string_view syntax_message(SyntaxError e) {
  switch (e) {
    case SyntaxError::EofWhileParsingList: return "EOF while parsing a list";
    case SyntaxError::EofWhileParsingObject: return "EOF while parsing an object";
    case SyntaxError::EofWhileParsingString: return "EOF while parsing a string";
    case SyntaxError::EofWhileParsingValue: return "EOF while parsing a value";
    case SyntaxError::ExpectedColon: return "expected `:`";
    case SyntaxError::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case SyntaxError::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case SyntaxError::ExpectedSomeIdent: return "expected ident";
    case SyntaxError::ExpectedSomeValue: return "expected value";
    case SyntaxError::InvalidEscape: return "invalid escape";
    case SyntaxError::InvalidNumber: return "invalid number";
    case SyntaxError::NumberOutOfRange: return "number out of range";
    case SyntaxError::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case SyntaxError::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case SyntaxError::KeyMustBeAString: return "key must be a string";
    case SyntaxError::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case SyntaxError::TrailingComma: return "trailing comma";
    case SyntaxError::TrailingCharacters: return "trailing characters";
    case SyntaxError::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case SyntaxError::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  // Reached just for a value outside the enumeration.
  return "invalid JSON";
}

Value Number::to_value() const {
  switch (kind) {
    // The casts give Value the same integer types on each platform, whatever uint64_t and int64_t
    // stand for there.
    case Kind::UInt: return Value(static_cast<unsigned long long>(u));
    case Kind::Int: return Value(static_cast<long long>(i));
    case Kind::Double: return Value(d);
  }
  return Value();
}

namespace {
inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

void Reader::set_error(std::string message, std::size_t index) {
  // The first error wins, so a later failure met while unwinding cannot hide the real cause.
  if (failed_) return;
  failed_ = true;
  message_ = std::move(message);
  std::size_t line = 1, col = 0;
  for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      col = 0;
    } else {
      ++col;
    }
  }
  err_line_ = line;
  err_col_ = col;
}

bool Reader::fail(SyntaxError e) {
  // The cursor already stands behind the offending byte, so its position equals that byte's column
  // counted from 1.
  set_error(std::string(syntax_message(e)), pos_);
  return false;
}

bool Reader::fail_peek(SyntaxError e) {
  // The offending byte is still unread, so one is added to include it: in "[1 2]" the cursor is at
  // 3 and the error says column 4. At the end of the text there is no such byte, hence the limit.
  set_error(std::string(syntax_message(e)), std::min(pos_ + 1, text_.size()));
  return false;
}

bool Reader::fail_custom(std::string message) {
  set_error(std::move(message), pos_);
  return false;
}

std::string Reader::error() const {
  std::string out = message_;
  out += " at line ";
  out += std::to_string(err_line_);
  out += " column ";
  out += std::to_string(err_col_);
  return out;
}

std::optional<char> Reader::peek_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  // The character is returned but not consumed; callers must eat it once they accept it.
  return peek();
}

bool Reader::enter() {
  // The container that brings the counter to zero is refused, so a counter starting at N admits N
  // - 1 levels. This bounds the recursion of parse_value, and with it the use of the call stack.
  if (--remaining_depth_ == 0) return fail_peek(SyntaxError::RecursionLimitExceeded);
  return true;
}

bool Reader::parse_ident(std::string_view rest) {
  // The caller has eaten the first letter. A text that stops early, "nul", is an end-of-file
  // error, while "nulx" is "expected ident". What follows the word is not looked at here: in
  // "nullx" the final check for trailing characters finds the x.
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail(SyntaxError::EofWhileParsingValue);
    char c = text_[pos_++];
    if (c != expected) return fail(SyntaxError::ExpectedSomeIdent);
  }
  return true;
}

bool Reader::end() {
  if (failed_) return false;
  if (peek_ws()) return fail_peek(SyntaxError::TrailingCharacters);
  return true;
}

// For a caller that has read all the elements it wants, so only the closing bracket is accepted. A
// comma right before the bracket is a trailing comma; a comma before anything else means more
// elements than expected, reported as trailing characters.
bool Reader::end_seq() {
  auto c = peek_ws();
  if (!c) return fail_peek(SyntaxError::EofWhileParsingList);
  if (*c == ']') {
    eat();
    return true;
  }
  if (*c == ',') {
    eat();
    auto n = peek_ws();
    if (n && *n == ']') return fail_peek(SyntaxError::TrailingComma);
    return fail_peek(SyntaxError::TrailingCharacters);
  }
  return fail_peek(SyntaxError::TrailingCharacters);
}

void Reader::end_seq_quiet() {
  auto c = peek_ws();
  // Eats the bracket if it is next and otherwise records no error, though whitespace has been
  // skipped either way.
  if (c && *c == ']') eat();
}

bool Reader::end_map() {
  auto c = peek_ws();
  if (!c) return fail_peek(SyntaxError::EofWhileParsingObject);
  if (*c == '}') {
    eat();
    return true;
  }
  // Another member cannot be accepted at this point, so a comma is refused without looking at what
  // comes after it.
  if (*c == ',') return fail_peek(SyntaxError::TrailingComma);
  return fail_peek(SyntaxError::TrailingCharacters);
}

bool Reader::parse_colon() {
  auto c = peek_ws();
  if (!c) return fail_peek(SyntaxError::EofWhileParsingObject);
  if (*c != ':') return fail_peek(SyntaxError::ExpectedColon);
  eat();
  return true;
}

// --- strings ---------------------------------------------------------------

bool Reader::decode_hex(uint16_t& out) {
  if (pos_ + 4 > text_.size()) {
    // Moving to the end makes the error point at the end of the text rather than at the start of
    // the escape.
    pos_ = text_.size();
    return fail(SyntaxError::EofWhileParsingString);
  }
  uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    char c = text_[pos_++];
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return fail(SyntaxError::InvalidEscape);
    // Each digit shifts the earlier ones up by four bits, so "00e9" ends as 0x00E9.
    n = static_cast<uint16_t>((n << 4) | v);
  }
  out = n;
  return true;
}

namespace {
// Expects a code point that is no surrogate and at most 0x10FFFF, which parse_escape ensures.
// U+00E9 takes the two-byte form: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool Reader::parse_escape(std::string& out) {
  // The backslash has been consumed; the cursor is on the character that selects the escape.
  if (pos_ >= text_.size()) return fail(SyntaxError::EofWhileParsingString);
  char c = text_[pos_++];
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return fail(SyntaxError::InvalidEscape);
  }
  uint16_t n1;
  if (!decode_hex(n1)) return false;
  // The second half of a surrogate pair cannot come first.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(SyntaxError::LoneLeadingSurrogateInHexEscape);
  // Anything outside the high surrogate range is a complete code point and needs no second escape.
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return true;
  }
  if (pos_ >= text_.size()) return fail(SyntaxError::EofWhileParsingString);
  if (text_[pos_] != '\\') {
    // Steps over the wrong byte first, because fail counts only consumed bytes and the column
    // should include it.
    ++pos_;
    return fail(SyntaxError::UnexpectedEndOfHexEscape);
  }
  ++pos_;
  if (pos_ >= text_.size()) return fail(SyntaxError::EofWhileParsingString);
  if (text_[pos_] != 'u') {
    ++pos_;
    return fail(SyntaxError::UnexpectedEndOfHexEscape);
  }
  ++pos_;
  uint16_t n2;
  if (!decode_hex(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(SyntaxError::LoneLeadingSurrogateInHexEscape);
  uint32_t cp = ((static_cast<uint32_t>(n1 - 0xD800) << 10) | static_cast<uint32_t>(n2 - 0xDC00)) + 0x10000;
  append_utf8(out, cp);
  return true;
}

// Starts behind the opening quote and consumes the closing one. The text is appended, so the
// caller passes an empty string if it wants this string alone.
bool Reader::parse_string_body(std::string& out) {
  const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* end = base + text_.size();
  for (;;) {
    // Copy the longest run of plain bytes in one go.
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      unsigned char c = base[pos_];
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c >= 0x80) {
        // A length of 0 marks an invalid sequence. Otherwise the whole character is stepped over
        // at once and stays part of the current run.
        std::size_t n = detail::utf8_sequence(base + pos_, end);
        if (n == 0) {
          out.append(text_.data() + start, pos_ - start);
          // Report where the string's bad byte sits, as a whole string would.
          while (pos_ < text_.size() && text_[pos_] != '"') ++pos_;
          if (pos_ < text_.size()) ++pos_;
          return fail(SyntaxError::InvalidUnicodeCodePoint);
        }
        pos_ += n;
        continue;
      }
      ++pos_;
    }
    out.append(text_.data() + start, pos_ - start);
    if (pos_ >= text_.size()) return fail(SyntaxError::EofWhileParsingString);
    // The run ended at a quote, a backslash or a control byte, so once the first two are handled
    // below, a control byte is all that remains.
    unsigned char c = base[pos_++];
    if (c == '"') return true;
    if (c == '\\') {
      if (!parse_escape(out)) return false;
      continue;
    }
    return fail(SyntaxError::ControlCharacterWhileParsingString);
  }
}

// --- numbers ---------------------------------------------------------------

bool Reader::parse_float_text(std::size_t start, Number& out) {
  // The range from start to the cursor must already have passed the JSON number grammar. The sign
  // is set aside and put back at the end, so that both conversions work on the magnitude and -0.0
  // keeps its sign.
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  bool negative = *first == '-';
  if (negative) ++first;
  double d = 0;
  auto r = std::from_chars(first, last, d, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Either too large (an error) or too small (zero or a subnormal):
    // strtod under the C locale tells them apart.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // The text is a view without a terminating zero, which strtod needs, hence the copy. "1e400"
    // becomes infinity and is refused, whereas "1e-400" becomes zero and is accepted.
    std::string copy(first, last);
    d = strtod_l(copy.c_str(), nullptr, c_locale);
    if (std::isinf(d)) return fail(SyntaxError::NumberOutOfRange);
  } else if (r.ec != std::errc() || std::isinf(d)) {
    return fail(SyntaxError::NumberOutOfRange);
  }
  out.kind = Number::Kind::Double;
  out.d = negative ? -d : d;
  return true;
}

// Starts behind the integer digits and checks any fraction and exponent. The significand counts
// only for plain integers; a float is converted again from its full text at start, so no digits
// are lost on the way.
bool Reader::parse_number_tail(bool positive, uint64_t significand, std::size_t start, Number& out) {
  bool is_float = false;
  auto c = peek();
  if (c && *c == '.') {
    is_float = true;
    ++pos_;
    bool digit = false;
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      ++pos_;
      digit = true;
    }
    // A dot needs at least one digit: "1.x" is an invalid number, while "1." ends too early.
    if (!digit) {
      if (pos_ < text_.size()) return fail_peek(SyntaxError::InvalidNumber);
      return fail_peek(SyntaxError::EofWhileParsingValue);
    }
    c = peek();
  }
  if (c && (*c == 'e' || *c == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return fail(SyntaxError::EofWhileParsingValue);
    // The test consumes the byte, which is why fail is used here and not fail_peek.
    if (!is_digit(text_[pos_++])) return fail(SyntaxError::InvalidNumber);
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (is_float) return parse_float_text(start, out);
  if (positive) {
    out.kind = Number::Kind::UInt;
    out.u = significand;
    return true;
  }
  // -0 and magnitudes beyond the signed range become floats.
  auto neg = static_cast<int64_t>(0 - significand);
  // The negation wraps modulo 2^64, so the sign of the result shows whether it fits. 5 becomes -5,
  // and 9223372036854775808 becomes the smallest signed value; 9223372036854775809 wraps to a
  // positive number and is kept as a float. Zero goes the same way because an integer cannot hold
  // -0.
  if (significand == 0 || neg >= 0) {
    out.kind = Number::Kind::Double;
    out.d = -static_cast<double>(significand);
    return true;
  }
  out.kind = Number::Kind::Int;
  out.i = neg;
  return true;
}

bool Reader::parse_number(Number& out) {
  std::size_t start = pos_;
  bool positive = true;
  // Callers have already seen a minus or a digit here, so the index is within the text.
  if (text_[pos_] == '-') {
    positive = false;
    ++pos_;
  }
  if (pos_ >= text_.size()) return fail(SyntaxError::EofWhileParsingValue);
  char c = text_[pos_++];
  if (c == '0') {
    // A leading zero must stand alone, so "01" is refused at its second digit.
    if (pos_ < text_.size() && is_digit(text_[pos_])) return fail_peek(SyntaxError::InvalidNumber);
    return parse_number_tail(positive, 0, start, out);
  }
  if (!(c >= '1' && c <= '9')) return fail(SyntaxError::InvalidNumber);
  uint64_t significand = static_cast<uint64_t>(c - '0');
  while (pos_ < text_.size() && is_digit(text_[pos_])) {
    uint64_t digit = static_cast<uint64_t>(text_[pos_] - '0');
    // Tested before multiplying, so the product cannot overflow. With 1844674407370955161 read so
    // far, a next digit of 5 still fits and gives 2^64 - 1, while a 6 exceeds the limit and
    // switches to a float.
    if (significand > (UINT64_MAX - digit) / 10) {
      // Beyond 64 bits: the whole number is read as a float.
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
      Number tmp;
      // Run to check the fraction and exponent and to move the cursor past them. Its number is
      // thrown away, so the arguments true and 0 have no effect on the result.
      if (!parse_number_tail(true, 0, start, tmp)) return false;
      return parse_float_text(start, out);
    }
    significand = significand * 10 + digit;
    ++pos_;
  }
  return parse_number_tail(positive, significand, start, out);
}

// --- values ----------------------------------------------------------------

bool Reader::parse_value(Value& out, bool raw) {
  // Reads exactly one value and stops right behind it; whether more text may follow is for the
  // caller to check. The raw flag is handed down to nested values.
  auto c = peek_ws();
  if (!c) return fail_peek(SyntaxError::EofWhileParsingValue);
  switch (*c) {
    case 'n':
      eat();
      // The result is set before the rest of the word is checked, so out counts only when true is
      // returned.
      out = Value();
      return parse_ident("ull");
    case 't':
      eat();
      out = Value(true);
      return parse_ident("rue");
    case 'f':
      eat();
      out = Value(false);
      return parse_ident("alse");
    case '"': {
      eat();
      std::string s;
      if (!parse_string_body(s)) return false;
      out = Value(std::move(s));
      return true;
    }
    case '[': {
      // Entered before the bracket is eaten, because the depth error is reported through
      // fail_peek, which counts the byte ahead.
      if (!enter()) return false;
      eat();
      Array items;
      bool first = true;
      for (;;) {
        auto p = peek_ws();
        if (!p) return fail_peek(SyntaxError::EofWhileParsingList);
        if (*p == ']') break;
        // A comma is looked for only between elements, so "[,1]" falls through to parse_value and
        // fails with "expected value".
        if (!first) {
          if (*p != ',') return fail_peek(SyntaxError::ExpectedListCommaOrEnd);
          eat();
          p = peek_ws();
          if (!p) return fail_peek(SyntaxError::EofWhileParsingValue);
          if (*p == ']') return fail_peek(SyntaxError::TrailingComma);
        }
        first = false;
        items.emplace_back();
        // The element is filled in place. The reference stays good during the recursion because
        // nested lists grow vectors of their own.
        if (!parse_value(items.back(), raw)) return false;
      }
      eat();
      // Gives the level back, so siblings do not add up: "[[],[]]" is two levels deep, not three.
      leave();
      out = Value(std::move(items));
      return true;
    }
    case '{': {
      if (!enter()) return false;
      eat();
      std::vector<Object::Member> members;
      bool first = true;
      for (;;) {
        auto p = peek_ws();
        if (!p) return fail_peek(SyntaxError::EofWhileParsingObject);
        if (*p == '}') break;
        if (!first) {
          if (*p != ',') return fail_peek(SyntaxError::ExpectedObjectCommaOrEnd);
          eat();
          p = peek_ws();
          if (!p) return fail_peek(SyntaxError::EofWhileParsingValue);
        }
        first = false;
        // The check at the top of the loop has taken the brace of an empty or finished object, so
        // one met here follows a comma, as in {"a":1,}.
        if (*p == '}') return fail_peek(SyntaxError::TrailingComma);
        if (*p != '"') return fail_peek(SyntaxError::KeyMustBeAString);
        eat();
        members.emplace_back();
        if (!parse_string_body(members.back().first)) return false;
        if (!parse_colon()) return false;
        if (!parse_value(members.back().second, raw)) return false;
      }
      eat();
      leave();
      // The raw form lets a caller see a key that was given twice, which the manifest reader
      // depends on; the normal form goes through from_members.
      out = Value(raw ? Object::raw(std::move(members)) : Object::from_members(std::move(members)));
      return true;
    }
    default:
      if (*c == '-' || is_digit(*c)) {
        Number n;
        if (!parse_number(n)) return false;
        out = n.to_value();
        return true;
      }
      return fail_peek(SyntaxError::ExpectedSomeValue);
  }
}

bool Reader::skip_value() {
  // Skipping still checks the syntax fully; it only avoids building values.
  Value ignored;
  // Passing true leaves out the from_members step for each object.
  return parse_value(ignored, true);
}

// Produces the "found" part of an error message from the text ahead. Scalars are read and
// consumed, so a syntax error in them is reported instead. For a list or an object the cursor
// stays on the opening bracket and the contents are neither read nor checked.
bool Reader::describe_next(std::string& description) {
  auto c = peek_ws();
  if (!c) return fail_peek(SyntaxError::ExpectedSomeValue);
  switch (*c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      description = "null";
      return true;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      description = describe_bool(true);
      return true;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      description = describe_bool(false);
      return true;
    case '"': {
      eat();
      std::string s;
      if (!parse_string_body(s)) return false;
      description = describe_string(s);
      return true;
    }
    case '[': description = "sequence"; return true;
    case '{': description = "map"; return true;
    default:
      if (*c == '-' || is_digit(*c)) {
        Number n;
        if (!parse_number(n)) return false;
        // Goes through a Value so that the number's kind picks the wording: 1 gives "integer `1`"
        // and 1.5 gives "floating point `1.5`".
        description = describe(n.to_value());
        return true;
      }
      return fail_peek(SyntaxError::ExpectedSomeValue);
  }
}

Result<Value> parse(std::string_view text) {
  Reader r(text);
  Value v;
  if (!r.parse_value(v, false) || !r.end()) return Error(r.error());
  return v;
}

Result<Value> parse_raw(std::string_view text) {
  Reader r(text);
  Value v;
  // Same checks as parse; only the way objects are built differs.
  if (!r.parse_value(v, true) || !r.end()) return Error(r.error());
  return v;
}

}  // namespace talvo::json
