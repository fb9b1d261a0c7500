/*
 * The fakes implement the platform interfaces by appending what they are given to public vectors,
 * which a test reads afterwards. Outcomes are chosen beforehand through public members: the
 * dialog's answer and the opener's error. Nothing here locks, so the calls and the checks have to
 * be on one thread or ordered by the test.
 */
#pragma once
// Recording stand-ins for the platform services, for tests that must not
// touch the desktop (dialogs, notifications, opener, clipboard).

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"
#include "platform/notifications.hpp"
#include "platform/opener.hpp"

namespace talvo::testing {

class FakeDialogs : public platform::Dialogs {
 public:
  std::optional<std::vector<std::string>> answer;  // what the "user" picks; none = cancel
  std::vector<platform::OpenDialogOptions> asked;
  // `done` runs before open() returns, so the code under test must be ready for its completion at
  // that point. `answer` has to be set before the call.
  void open(const platform::OpenDialogOptions& options, void*, platform::DialogDone done) override {
    asked.push_back(options);
    done(answer);
  }
};

class FakeNotifier : public platform::Notifier {
 public:
  std::vector<std::pair<std::string, std::string>> shown;
  void show(std::string_view title, std::string_view body) override { shown.emplace_back(title, body); }
};

class FakeOpener : public platform::Opener {
 public:
  std::vector<std::filesystem::path> opened, revealed;
  // While this is set, both methods return it as the error and record nothing, so `opened` and
  // `revealed` hold successful calls only.
  std::optional<std::string> fail_with;
  Result<void> open_path(const std::filesystem::path& p) override {
    if (fail_with) return Error(*fail_with);
    opened.push_back(p);
    return ok();
  }
  Result<void> reveal(const std::filesystem::path& p) override {
    if (fail_with) return Error(*fail_with);
    revealed.push_back(p);
    return ok();
  }
};

class FakeClipboard : public platform::Clipboard {
 public:
  std::vector<std::vector<std::filesystem::path>> sets;
  Result<void> set_files(const std::vector<std::filesystem::path>& absolute) override {
    sets.push_back(absolute);
    return ok();
  }
};

}  // namespace talvo::testing
