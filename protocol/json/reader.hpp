#pragma once
// Reading JSON text. Syntax errors are reported with the messages callers and
// users have always seen, followed by " at line L column C" (line from 1,
// column = bytes since the line began). Arrays and objects nest at most 127
// levels; opening a 128th fails with "recursion limit exceeded".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json/value.hpp"
#include "protocol/util/result.hpp"

namespace talvo::json {

// Parses one JSON text (white space around it allowed). Objects are sorted and
// keep the last occurrence of a repeated key.
Result<Value> parse(std::string_view text);

// Parses like parse() but keeps every object's members in text order with
// repeats (Object::raw). For decoders that must see the text's member order.
Result<Value> parse_raw(std::string_view text);

enum class SyntaxError : uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};
std::string_view syntax_message(SyntaxError e);

// A number as the text spelled it.
struct Number {
  enum class Kind : uint8_t { UInt, Int, Double } kind = Kind::UInt;
  uint64_t u = 0;
  int64_t i = 0;
  double d = 0;
  Value to_value() const;
};

// The byte-level reader shared by the value parser and the streaming record
// decoders. It never throws; the first failure is kept in error() with its
// position and every later call fails fast.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips white space; the next byte, or none at the end.
  std::optional<char> peek_ws();
  std::optional<char> peek() const {
    if (pos_ < text_.size()) return text_[pos_];
    return std::nullopt;
  }
  void eat() { ++pos_; }
  std::size_t pos() const { return pos_; }

  // Failures. fail() reports the current position, fail_peek() the position
  // of the byte about to be read (as a syntax error is reported).
  bool fail(SyntaxError e);
  bool fail_peek(SyntaxError e);
  // A failure of meaning (type, value, field) reported at the current position.
  bool fail_custom(std::string message);
  bool failed() const { return failed_; }
  // The message with its position suffix.
  std::string error() const;

  // Values. Each expects peek_ws() to have been called and to have returned
  // the value's first byte; each returns false on failure.
  bool parse_value(Value& out, bool raw);
  bool skip_value();
  // After the opening quote has been eaten.
  bool parse_string_body(std::string& out);
  // At '-' or a digit.
  bool parse_number(Number& out);
  // Checks and eats the rest of an identifier after its first byte was eaten.
  bool parse_ident(std::string_view rest);

  // Nesting guard: enter() before eating '[' or '{', leave() after the close.
  bool enter();
  void leave() { ++remaining_depth_; }

  // After a value: only white space may remain.
  bool end();

  // Closes of sequences and maps that a decoder stopped reading early.
  bool end_seq();
  bool end_map();
  // Eats a ']' if it is next, failing nothing (a decoder's own failure is
  // reported after the close, as it always has been).
  void end_seq_quiet();
  // Expects ':' between key and value.
  bool parse_colon();

  // Describes, for an invalid-type failure, the value that starts at the next
  // byte, consuming it as the reader always has; returns false if the value
  // itself is malformed (the syntax error is then kept).
  bool describe_next(std::string& description);

 private:
  bool parse_escape(std::string& out);
  bool decode_hex(uint16_t& out);
  bool parse_number_tail(bool positive, uint64_t significand, std::size_t start, Number& out);
  bool parse_float_text(std::size_t start, Number& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
  bool failed_ = false;
  std::string message_;
  std::size_t err_line_ = 0, err_col_ = 0;
  void set_error(std::string message, std::size_t index);
};

}  // namespace talvo::json
