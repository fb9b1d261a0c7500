#pragma once
// Where the recorder program is and how it is started: its path, the pipe
// name and token drawn for each session, its command line, and the context
// a failed launch is reported with.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace talvo::recorder {

inline constexpr std::string_view kRecorderPathVariable = "TALVO_RECORDER_PATH";
inline constexpr std::string_view kRecorderFileName = "talvo-recorder";
inline constexpr std::string_view kPipeNamePrefix = "talvo-rec-";

// TALVO_RECORDER_PATH when set (unchanged, even empty); else the recorder
// beside the running program; else the bare file name. Nothing is checked.
std::filesystem::path recorder_exe_path();

// The same rule over explicit inputs: the variable's value if any, and the
// running program's path if known.
std::filesystem::path recorder_exe_path_from(const char* variable, const std::filesystem::path& self);

// "talvo-rec-" and 16 random lowercase hex digits; new for every session.
std::string make_pipe_name();
// 32 random lowercase hex digits; new for every session.
std::string make_token();

// The recorder's arguments after its own path.
std::vector<std::string> recorder_arguments(std::string_view pipe_name, std::string_view token);

// A failed launch reads "no se pudo lanzar PATH: <system error>".
template <class T>
Result<T> with_launch_context(Result<T> launched, const std::filesystem::path& exe) {
  if (launched) return launched;
  return std::move(launched).error().context("no se pudo lanzar " + exe.string());
}

}  // namespace talvo::recorder
