#pragma once
// Handing files and folders to the desktop: open with the default application,
// or show an item selected in the file manager.

#include <filesystem>
#include <memory>

#include "util/error.hpp"

namespace talvo::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens a file or folder with the user's default application for it.
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
  // Shows the item selected in the file manager; where no file manager offers
  // that, opens the folder that holds it.
  virtual Result<void> reveal(const std::filesystem::path& path) = 0;
};

// Main thread only.
std::unique_ptr<Opener> make_system_opener();

}  // namespace talvo::platform
