// The connection's own rtrim must give what SQLite's built-in one gives, byte
// for byte, for any text and any set of characters, well-formed or not.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "library_support.hpp"

using namespace talvo;

namespace {

struct Arg {
  enum class Kind { Text, Blob, Integer, Null } kind = Kind::Text;
  std::string bytes;
  int64_t number = 0;
};

Arg text(std::string s) { return {Arg::Kind::Text, std::move(s), 0}; }

void bind(sqlite3_stmt* stmt, int i, const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::Text: sqlite3_bind_text(stmt, i, a.bytes.data(), static_cast<int>(a.bytes.size()), SQLITE_TRANSIENT); break;
    case Arg::Kind::Blob: sqlite3_bind_blob(stmt, i, a.bytes.data(), static_cast<int>(a.bytes.size()), SQLITE_TRANSIENT); break;
    case Arg::Kind::Integer: sqlite3_bind_int64(stmt, i, a.number); break;
    case Arg::Kind::Null: sqlite3_bind_null(stmt, i); break;
  }
}

// The result's type and bytes.
std::string rtrim_on(sqlite3* db, const Arg& x, const Arg& y) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT typeof(rtrim(?1, ?2)), hex(rtrim(?1, ?2))", -1, &stmt, nullptr), SQLITE_OK);
  bind(stmt, 1, x);
  bind(stmt, 2, y);
  std::string out = "no row";
  if (sqlite3_step(stmt) == SQLITE_ROW)
    out = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) + " " +
          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace

TEST(DbFunctions, RtrimAnswersAsTheBuiltInOne) {
  libtest::TempFolder tmp;
  auto path = tmp / "talvo.db";
  auto ours = db::open_database(path);
  ASSERT_TRUE(ours.ok());
  sqlite3* builtin = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &builtin), SQLITE_OK);
  // Ours is only reachable through the Database's connection.
  auto ask_ours = [&](const Arg& x, const Arg& y) {
    auto lock = (*ours)->lock();
    auto stmt = lock.prepare("SELECT typeof(rtrim(?1, ?2)), hex(rtrim(?1, ?2))");
    EXPECT_TRUE(stmt.ok());
    bind(stmt->handle(), 1, x);
    bind(stmt->handle(), 2, y);
    std::string out = "no row";
    if (*stmt->step()) out = std::string(*stmt->row().text_view(0)) + " " + std::string(*stmt->row().text_view(1));
    return out;
  };

  std::vector<std::pair<Arg, Arg>> cases = {
      {text("/home/u/Videos/clip-001.mp4"), text("homeuVideosclip-001.mp4")},  // the file-name expression
      {text("clip.mp4"), text("clip.mp4")},                                      // no separator: all of it
      {text("abc  "), text(" ")},
      {text(""), text("abc")},
      {text("abc"), text("")},
      {text("a\xc3\xb1\xc3\xb1"), text("\xc3\xb1")},                             // a two-byte character
      {text("a\xc3\xb1"), text("\xb1\xc3\xb1")},                                  // a lone byte first in the set
      {text("a\xc3\xb1"), text("\xc3\xb1\xb1")},                                  // the whole character first
      {text("x\xc3\x80\x80\x80"), text("\xc3\x80\x80\x80")},                      // a long run of continuations
      {text(std::string("ab\0c", 4)), text("c")},                                 // a NUL inside the text
      {text("abc"), text(std::string("x\0c", 3))},                                 // the set ends at a NUL
      {Arg{Arg::Kind::Null, "", 0}, text("a")},
      {text("abc"), Arg{Arg::Kind::Null, "", 0}},
      {Arg{Arg::Kind::Integer, "", 12300}, text("0")},
      {text("a123"), Arg{Arg::Kind::Integer, "", 321}},
      {Arg{Arg::Kind::Blob, "xyy", 0}, text("y")},
  };
  // Texts and sets drawn from pieces that matter: ASCII, the separator, NUL,
  // characters of two to four bytes, and bytes that form no character.
  const std::string pieces[] = {"a", "b", "/", " ", "-", std::string(1, '\0'), "\xc3\xb1", "\xe2\x80\xa8",
                                "\xf0\x9f\x8e\xae", "\x80", "\xbf", "\xc3", "\xff", "\xc0\x80\x80", "\xe2\x82"};
  std::mt19937 random(20260101);
  auto draw = [&](int most) {
    std::string s;
    for (int i = std::uniform_int_distribution<int>(0, most)(random); i > 0; --i)
      s += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
    return s;
  };
  for (int i = 0; i < 5000; ++i) {
    std::string x = draw(10);
    std::string y = i % 3 == 0 ? x : draw(6);
    if (i % 3 == 0) std::erase(y, '/');
    cases.push_back({text(x), text(y)});
  }

  for (const auto& [x, y] : cases) {
    SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(x.bytes) << " set "
                                    << testing::PrintToString(y.bytes));
    EXPECT_EQ(ask_ours(x, y), rtrim_on(builtin, x, y));
  }
  sqlite3_close(builtin);
}
