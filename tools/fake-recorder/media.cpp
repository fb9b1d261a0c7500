/*
 * Answers media requests by running ffprobe or ffmpeg as a child process and turning the outcome
 * into a JSON value or an error. The public functions read their params, build an argument list
 * and pass it to run, which waits for the child to exit; probe_file then reduces ffprobe's JSON to
 * a small flat object. A trim ends with the same probe, on the file it has just written. No state
 * is kept between calls, and each call blocks its thread for as long as the tool takes.
 */
#include "media.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "protocol/json/reader.hpp"

extern char** environ;

namespace fake {
namespace {

using talvo::Error;
using talvo::Result;
namespace json = talvo::json;

// Looks through PATH on every call, so a tool installed while the program runs is found the next
// time. The loop condition is <= so that the last directory, which has no colon after it, is
// handled like the others: end becomes dirs.size(), and the next start lies past it and ends the
// loop.
bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs the program, collecting its standard output; standard error goes
// where ours goes. Fails unless it exits with 0.
Result<std::string> run(std::vector<std::string> args) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child, and out of children started at the same
  // moment by other threads. The dup2 action below makes a copy on descriptor 1 without that flag,
  // so the tool can still write to it.
  if (::pipe2(out, O_CLOEXEC) != 0) return Error(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which run owns by value, so args must stay
  // unchanged until the spawn is done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int err = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // posix_spawnp returns the error number itself, hence strerror(err) and not errno.
  if (err != 0) {
    ::close(out[0]);
    return Error(args[0] + ": " + std::strerror(err));
  }
  std::string text;
  char buf[4096];
  // Reads to end of file before waiting: a child that fills the pipe would block for ever if we
  // waited for its exit first. End of file arrives only because our own copy of the write end was
  // closed above.
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal counts as a failure too. The last argument is the file the command
  // works on: the input for a probe, the output for a thumbnail or a trim.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error(args[0] + " falló con " + args.back());
  return text;
}

// Paths go to the tools as file: URLs, so a name that begins with "-" is
// never taken for an option.
std::string as_file(const std::string& path) { return "file:" + path; }

const std::string* string_member(const json::Value& v, std::string_view key) {
  auto* m = v.find(key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

// Fails both when the member is absent and when it is not an unsigned integer, so a negative time
// never gets through.
Result<uint64_t> uint_member(const json::Value& v, std::string_view key) {
  auto* m = v.find(key);
  if (!m || !m->is_uint()) return Error(std::string("falta ") + std::string(key));
  return m->as_uint();
}

// Integer arithmetic keeps the milliseconds exact, and the zero padding matters: 1005 becomes
// "1.005", where a plain %llu would give "1.5".
std::string seconds_text(uint64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return buf;
}

// Takes a fraction or a plain number: "30000/1001" gives about 29.97. A zero denominator, as in
// "0/0", gives 0, which probe_file treats as unknown.
double rate(const std::string& text) {
  auto slash = text.find('/');
  double num = std::atof(text.substr(0, slash).c_str());
  if (slash == std::string::npos) return num;
  double den = std::atof(text.substr(slash + 1).c_str());
  return den > 0 ? num / den : 0;
}

Result<json::Value> probe_file(const std::string& path) {
  auto text = run({"ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams", as_file(path)});
  if (!text) return text.error();
  auto doc = json::parse(*text);
  if (!doc) return doc.error().context("ffprobe");
  json::Object info;
  info.set("path", path);
  uint64_t duration_ms = 0, size = 0;
  if (auto* format = doc->find("format")) {
    // ffprobe gives these as strings: "8.033000" seconds becomes 8033. Rounding keeps a product
    // just under a whole millisecond from losing one.
    if (auto* d = string_member(*format, "duration")) duration_ms = static_cast<uint64_t>(std::llround(std::atof(d->c_str()) * 1000));
    if (auto* s = string_member(*format, "size")) size = std::strtoull(s->c_str(), nullptr, 10);
  }
  if (size == 0) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) size = static_cast<uint64_t>(st.st_size);
  }
  uint64_t width = 0, height = 0, audio = 0;
  double fps = 0;
  std::string codec;
  bool have_video = false;
  if (auto* streams = doc->find("streams"); streams && streams->is_array()) {
    for (const auto& s : streams->as_array()) {
      auto* type = string_member(s, "codec_type");
      if (!type) continue;
      if (*type == "audio") ++audio;
      // Only the first video stream describes the file, while the loop goes on to the end so that
      // every audio stream is counted.
      if (*type != "video" || have_video) continue;
      have_video = true;
      if (auto w = uint_member(s, "width")) width = *w;
      if (auto h = uint_member(s, "height")) height = *h;
      if (auto* r = string_member(s, "avg_frame_rate")) fps = rate(*r);
      // Falls back to the other rate when the average is missing or came out as 0.
      if (fps == 0)
        if (auto* r = string_member(s, "r_frame_rate")) fps = rate(*r);
      if (auto* c = string_member(s, "codec_name")) codec = *c;
    }
  }
  if (!have_video) return Error("no hay vídeo en " + path);
  info.set("durationMs", duration_ms);
  info.set("width", width);
  info.set("height", height);
  info.set("fps", fps);
  info.set("videoCodec", codec);
  info.set("audioTracks", audio);
  info.set("sizeBytes", size);
  return json::Value(std::move(info));
}

}  // namespace

// Both tools are required, even for a request that would use just one of them.
bool media_tools_available() { return on_path("ffprobe") && on_path("ffmpeg"); }

Result<json::Value> media_probe(const json::Value& params) {
  auto* path = string_member(params, "path");
  if (!path) return Error("falta path");
  return probe_file(*path);
}

Result<json::Value> media_thumbnail(const json::Value& params) {
  auto* path = string_member(params, "path");
  auto* out = string_member(params, "outPath");
  auto at = uint_member(params, "atMs");
  auto width = uint_member(params, "width");
  if (!path || !out || !at || !width) return Error("parámetros incompletos");
  // Having -ss before -i makes ffmpeg seek in the input instead of decoding up to that point. A
  // height of -2 keeps the proportions and an even number: width 320 from 1280x720 gives 320x180.
  // -y replaces an existing outPath.
  auto done = run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", seconds_text(*at), "-i", as_file(*path), "-frames:v",
                   "1", "-vf", "scale=" + std::to_string(*width) + ":-2", as_file(*out)});
  if (!done) return done.error();
  return json::Value();
}

Result<json::Value> media_trim(const json::Value& params) {
  auto* path = string_member(params, "path");
  auto* out = string_member(params, "outPath");
  auto start = uint_member(params, "startMs");
  auto end = uint_member(params, "endMs");
  // An end at or before the start is refused here, which also keeps the unsigned subtraction below
  // from wrapping round.
  if (!path || !out || !start || !end || *end <= *start) return Error("parámetros incompletos");
  // -t takes a length, not an end: 2000 to 5500 is sent as -ss 2.000 and -t 3.500. Streams are
  // copied without encoding, so the cut depends on where the keyframes are and the result can
  // differ from the range asked for; probing the output reports what was really written.
  auto done = run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", seconds_text(*start), "-i", as_file(*path), "-t",
                   seconds_text(*end - *start), "-c", "copy", as_file(*out)});
  if (!done) return done.error();
  return probe_file(*out);
}

}  // namespace fake
