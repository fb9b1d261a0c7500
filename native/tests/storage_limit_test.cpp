// The storage limit on a fixture library: which clips it may delete, how
// many it takes, and the two notices.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "i18n/translate.hpp"
#include "library/clip_rows.hpp"
#include "library/library_counts.hpp"
#include "library/storage_limit.hpp"
#include "library_host_fake.hpp"
#include "support/small_disk.hpp"

namespace talvo::library {
namespace {

namespace fs = std::filesystem;
using libtest::FakeLibraryHost;

constexpr uint64_t kGb = uint64_t{1} << 30;

Clip sized(std::string id, uint64_t size, int64_t at) {
  auto c = libtest::make_clip(std::move(id), at);
  c.size_bytes = size;
  return c;
}

TEST(StorageLimitSelection, TakesOldestUpToTheFirstThatCoversTheRest) {
  struct Case {
    const char* name;
    uint64_t excess;
    std::vector<uint64_t> sizes;
    std::vector<std::string> taken;
  } cases[] = {
      {"3 of excess against 1, 1, 2, 5", 3, {1, 1, 2, 5}, {"0", "1", "2"}},
      {"the first covers all", 1, {7, 1}, {"0"}},
      {"sizes 0 are taken while something remains", 1, {0, 0, 3, 4}, {"0", "1", "2"}},
      {"exactly enough", 4, {1, 3}, {"0", "1"}},
      {"not enough: nothing", 5, {1, 3}, {}},
      {"no candidates", 1, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Clip> candidates;
    for (size_t i = 0; i < c.sizes.size(); ++i) candidates.push_back(sized(std::to_string(i), c.sizes[i], 0));
    EXPECT_EQ(storage_limit_selection(candidates, c.excess), c.taken);
  }
}

TEST(StorageLimitCandidates, AnEmptyClipFolderHoldsNothing) {
  std::vector<Clip> clips{libtest::make_clip("a")};
  storage_limit_candidates(clips, "", "");
  EXPECT_TRUE(clips.empty());
}

TEST(StorageLimitSelection, HugeSizesSaturateInsteadOfWrapping) {
  // Wrapped, these would sum to 1 and the limit would find them "not enough".
  std::vector<Clip> candidates{sized("a", UINT64_MAX, 0), sized("b", 2, 0)};
  EXPECT_EQ(storage_limit_selection(candidates, 10), std::vector<std::string>{"a"});
}

TEST(StorageLimitCandidates, KeepsOnlyOwnRecordingsUnderTheClipFolderInOrder) {
  fs::path folder = "/videos/clips";
  std::vector<Clip> clips;
  auto add = [&](std::string id, std::string path, auto tweak) {
    auto c = libtest::make_clip(std::move(id));
    c.path = path;
    tweak(c);
    clips.push_back(c);
  };
  auto none = [](Clip&) {};
  add("old", "/videos/clips/Game/a.mp4", none);
  add("fav", "/videos/clips/b.mp4", [](Clip& c) { c.favorite = true; });
  add("imp", "/videos/clips/c.mp4", [](Clip& c) { c.trigger = "import"; });
  add("keep", "/videos/clips/d.mp4", none);
  add("out", "/videos/other/e.mp4", none);
  add("like", "/videos/clipsX/f.mp4", none);
  add("up", "/videos/clips/../other/g.mp4", none);
  add("new", "/videos//clips/./h.mp4", none);
  storage_limit_candidates(clips, "keep", folder);
  std::vector<std::string> ids;
  for (const auto& c : clips) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"old", "new"}));
}

// The library of the limit's worked example: candidates of 1, 1, 2 and 5 GiB
// oldest first, with a favourite, an import, a trashed clip, a clip outside
// the clip folder and the clip just saved around them.
struct LimitFixture : ::testing::Test {
  FakeLibraryHost host;
  std::atomic<bool> full{false};
  fs::path clips = host.settings.recorder.clip_folder;

  Clip put(std::string id, std::string relative, uint64_t size, int64_t at, void (*tweak)(Clip&) = nullptr) {
    auto c = sized(std::move(id), size, at);
    c.path = relative.starts_with("/") ? fs::path(relative) : host.lib.folder.write(relative);
    if (tweak) tweak(c);
    auto r = insert_clip(*host.lib.db, c);
    EXPECT_TRUE(r) << r.error().to_string();
    return c;
  }

  void SetUp() override {
    put("fav", "clips/fav.mp4", kGb, 1, [](Clip& c) { c.favorite = true; });
    put("a", "clips/A/a.mp4", kGb, 2);
    put("imp", "clips/imp.mp4", 50 * kGb, 3, [](Clip& c) { c.trigger = "import"; });
    put("trashed", "clips/t.mp4", 50 * kGb, 4, [](Clip& c) { c.deleted_at = 10; });
    put("b", "clips/b.mp4", kGb, 5);
    put("outside", "elsewhere/o.mp4", kGb, 6);
    put("c", "clips/C/c.mp4", 2 * kGb, 7);
    put("d", "clips/d.mp4", 5 * kGb, 8);
    put("keep", "clips/keep.mp4", kGb, 9);
    // Counted: fav 1 + a 1 + b 1 + outside 1 + c 2 + d 5 + keep 1 = 12 GiB.
  }
  bool has_row(std::string_view id) { return load_clip(*host.lib.db, id)->has_value(); }
};

TEST_F(LimitFixture, DeletesTheOldestEligibleClipsThatCoverTheExcess) {
  host.settings.storage_limit_gb = 9;  // excess 3 GiB
  enforce_storage_limit(host, "keep", full);
  for (auto id : {"a", "b", "c"}) EXPECT_FALSE(has_row(id)) << id;
  for (auto id : {"d", "fav", "imp", "trashed", "outside", "keep"}) EXPECT_TRUE(has_row(id)) << id;
  EXPECT_FALSE(fs::exists(clips / "A")) << "the emptied game folder goes with its clip";
  EXPECT_FALSE(fs::exists(clips / "b.mp4"));
  EXPECT_TRUE(fs::exists(clips / "imp.mp4"));
  EXPECT_TRUE(fs::exists(host.lib.folder / "elsewhere/o.mp4"));
  // The window is told what went: three clips of 1 + 1 + 2 GiB.
  EXPECT_EQ(host.event_lines(), std::vector<std::string>{
                                    R"(library://changed {"reason":"storageLimit","clip":null,"count":3,"bytes":4294967296})"});
  ASSERT_EQ(host.notifications.size(), 1u);
  EXPECT_EQ(host.notifications[0].first, "TALVO DEDOR");
  EXPECT_EQ(host.notifications[0].second, i18n::translate("es", "notify.storageFreed"));
}

// Before a limit is saved, the page is shown what the next saved clip would
// delete under it: the limit's own selection, read without touching anything.
TEST_F(LimitFixture, ThePreviewNamesWhatTheLimitWouldDeleteAndDeletesNothing) {
  struct Case {
    uint32_t limit_gb;
    uint32_t clips;
    uint64_t bytes;
    bool reachable;
  } cases[] = {
      {12, 0, 0, true},          // 12 GiB counted: at the limit
      {11, 1, kGb, true},        // a
      {9, 3, 4 * kGb, true},     // a, b, c
      {2, 5, 10 * kGb, true},    // every candidate: a, b, c, d and keep
      {1, 0, 0, false},          // 11 GiB over, 10 GiB deletable: nothing goes
      {1000, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit_gb);
    auto preview = preview_storage_limit(host, c.limit_gb);
    ASSERT_TRUE(preview) << preview.error().to_string();
    EXPECT_EQ(preview->used_bytes, 12 * kGb);
    EXPECT_EQ(preview->limit_bytes, c.limit_gb * kGb);
    EXPECT_EQ(preview->clips, c.clips);
    EXPECT_EQ(preview->bytes, c.bytes);
    EXPECT_EQ(preview->reachable, c.reachable);
  }
  for (auto id : {"fav", "a", "imp", "trashed", "b", "outside", "c", "d", "keep"}) EXPECT_TRUE(has_row(id)) << id;
  EXPECT_TRUE(host.event_lines().empty());
  EXPECT_TRUE(host.notifications.empty());
  EXPECT_EQ(json::to_text_unchecked(*preview_storage_limit(host, 9)),
            R"({"usedBytes":12884901888,"limitBytes":9663676416,"clips":3,"bytes":4294967296,"reachable":true})");

  // The limit then deletes exactly what was shown.
  host.settings.storage_limit_gb = 9;
  enforce_storage_limit(host, "keep", full);
  EXPECT_EQ(host.event_lines(), std::vector<std::string>{
                                    R"(library://changed {"reason":"storageLimit","clip":null,"count":3,"bytes":4294967296})"});
}

TEST_F(LimitFixture, AClipBehindALinkedSubFolderIsNeverACandidate) {
  // clips/Linked is a link to a folder outside the clip folder: as text its
  // clip lies under the clip folder, as a real path it does not.
  auto outside = host.lib.folder.write("outside/x.mp4");
  fs::create_directory_symlink(host.lib.folder / "outside", clips / "Linked");
  auto c = sized("linked", 5 * kGb, 0);
  c.path = clips / "Linked/x.mp4";
  ASSERT_TRUE(insert_clip(*host.lib.db, c));
  host.settings.storage_limit_gb = 14;  // 17 GiB counted: excess 3 GiB
  enforce_storage_limit(host, "keep", full);
  EXPECT_TRUE(has_row("linked"));
  EXPECT_TRUE(fs::exists(outside));
  for (auto id : {"a", "b", "c"}) EXPECT_FALSE(has_row(id)) << id;
}

TEST_F(LimitFixture, FreedNoticeEveryTimeInTheUsersLanguage) {
  host.settings.language = "en";
  host.settings.storage_limit_gb = 11;
  enforce_storage_limit(host, "keep", full);
  host.settings.storage_limit_gb = 10;
  enforce_storage_limit(host, "keep", full);
  EXPECT_FALSE(has_row("a"));
  EXPECT_FALSE(has_row("b"));
  ASSERT_EQ(host.notifications.size(), 2u);
  EXPECT_EQ(host.notifications[1].second, "Storage limit reached: oldest clips removed");
}

TEST_F(LimitFixture, AtTheLimitOrWithoutOneNothingHappens) {
  enforce_storage_limit(host, "keep", full);
  host.settings.storage_limit_gb = 12;
  enforce_storage_limit(host, "keep", full);
  for (auto id : {"a", "b", "c", "d"}) EXPECT_TRUE(has_row(id));
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(host.notifications.empty());
}

TEST_F(LimitFixture, OneByteOverTakesTheOldestCandidateOnly) {
  host.settings.storage_limit_gb = 12;
  put("byte", "clips/byte.mp4", 1, 10);
  enforce_storage_limit(host, "byte", full);
  EXPECT_FALSE(has_row("a"));
  EXPECT_TRUE(has_row("b"));
}

TEST_F(LimitFixture, WhenEveryCandidateIsNotEnoughNothingGoesAndTheFullNoticeShowsOnce) {
  host.settings.storage_limit_gb = 2;  // excess 10 GiB, candidates only 9
  enforce_storage_limit(host, "keep", full);
  enforce_storage_limit(host, "keep", full);
  for (auto id : {"a", "b", "c", "d", "keep"}) EXPECT_TRUE(has_row(id));
  EXPECT_TRUE(host.events.empty());
  ASSERT_EQ(host.notifications.size(), 1u);
  EXPECT_EQ(host.notifications[0].second, i18n::translate("es", "notify.storageFull"));
  EXPECT_TRUE(full.load());
}

TEST_F(LimitFixture, LimitZeroNeverDeletesTheJustSavedClip) {
  FakeLibraryHost lone;
  lone.settings.storage_limit_gb = 0;
  auto c = sized("only", 1, 1);
  c.path = lone.lib.folder.write("clips/only.mp4");
  ASSERT_TRUE(insert_clip(*lone.lib.db, c));
  enforce_storage_limit(lone, "only", full);
  EXPECT_TRUE(load_clip(*lone.lib.db, "only")->has_value());
  EXPECT_TRUE(fs::exists(c.path));
  EXPECT_EQ(lone.notifications.size(), 1u);
}

TEST_F(LimitFixture, FailedCountIsSaidOnStandardErrorAndChangesNothing) {
  host.settings.storage_limit_gb = 1;
  host.lib.exec("DROP TABLE clips");
  testing::internal::CaptureStderr();
  enforce_storage_limit(host, "keep", full);
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "límite de almacenamiento: no se pudo aplicar: no such table: clips\n");
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(host.notifications.empty());
}

TEST_F(LimitFixture, AbsurdSizesSaturateTheCountSoTheLimitStillActs) {
  // Two rows of 2^63-1 bytes each (an older program stored what the
  // recorder said): the total saturates instead of failing, so the limit
  // sees a library that can never fit and says so once.
  auto huge = sized("huge1", uint64_t{INT64_MAX}, 0);
  huge.path = host.lib.folder.write("elsewhere/h1.mp4");
  ASSERT_TRUE(insert_clip(*host.lib.db, huge));
  huge.id = "huge2";
  huge.path = host.lib.folder.write("elsewhere/h2.mp4");
  ASSERT_TRUE(insert_clip(*host.lib.db, huge));
  auto counts = query_library_counts(*host.lib.db);
  ASSERT_TRUE(counts) << counts.error().to_string();
  EXPECT_EQ(counts->size_bytes, uint64_t{INT64_MAX});
  host.settings.storage_limit_gb = 100;
  enforce_storage_limit(host, "keep", full);
  ASSERT_EQ(host.notifications.size(), 1u);
  EXPECT_EQ(host.notifications[0].second, i18n::translate("es", "notify.storageFull"));
  for (auto id : {"a", "b", "c", "d"}) EXPECT_TRUE(has_row(id));
}

// Many clips go in batches; a clip whose file could not be deleted keeps its
// row, and the window is told only of what really went.
TEST(StorageLimitPurge, AFileThatStaysIsNeitherDeletedNorCounted) {
  FakeLibraryHost host;
  std::atomic<bool> full{false};
  auto clips = host.settings.recorder.clip_folder;
  fs::create_directories(clips);
  test::ReadOnlyFolder locked(clips / "Locked");
  if (!locked.usable()) GTEST_SKIP() << locked.why_not();
  // 150 clips of 1 GiB, oldest first; the 100th lies in a read-only folder.
  for (int n = 0; n < 150; ++n) {
    auto c = sized("c" + std::to_string(n), kGb, n);
    c.path = host.lib.folder.write(n == 100 ? "clips/Locked/stuck.mp4" : "clips/c" + std::to_string(n) + ".mp4");
    ASSERT_TRUE(insert_clip(*host.lib.db, c));
  }
  locked.freeze();
  host.settings.storage_limit_gb = 10;  // 140 of them must go
  enforce_storage_limit(host, "c149", full);
  EXPECT_TRUE(load_clip(*host.lib.db, "c100")->has_value());
  EXPECT_TRUE(fs::exists(clips / "Locked/stuck.mp4"));
  for (int n : {0, 63, 64, 99, 101, 139}) EXPECT_FALSE(load_clip(*host.lib.db, "c" + std::to_string(n))->has_value()) << n;
  for (int n : {140, 149}) EXPECT_TRUE(load_clip(*host.lib.db, "c" + std::to_string(n))->has_value()) << n;
  EXPECT_EQ(host.event_lines(),
            std::vector<std::string>{R"(library://changed {"reason":"storageLimit","clip":null,"count":139,"bytes":)" +
                                     std::to_string(139 * kGb) + "}"});
  ASSERT_EQ(host.notifications.size(), 1u);
}

TEST(StorageFullFlag, IsOneProcessWideFlag) { EXPECT_EQ(&storage_full_notified(), &storage_full_notified()); }

}  // namespace
}  // namespace talvo::library
