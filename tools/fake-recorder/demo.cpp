/*
 * Plays the part of a recorder with generated footage: ffmpeg draws a test pattern and a tone, and
 * the resulting clips, sessions and screenshots are announced through a Wire. Requests, timers and
 * two signals all end in the same job queue, which a single worker empties in order. Requests are
 * answered at once and the outcome follows as a notification. One mutex guards the settings, the
 * session and the encoded clips; the queue has its own. Construct the Demo before starting other
 * threads, so that they inherit its signal mask, then call start(), without which queued jobs are
 * not run.
 */
#include "demo.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "media.hpp"

extern char** environ;

namespace fake {

namespace fs = std::filesystem;
namespace json = talvo::json;
using talvo::Error;
using talvo::Result;

namespace {

constexpr int64_t kServerError = -32000;
// A full recording is written as long as it lasted, up to this length, so a
// session left running for hours does not keep ffmpeg busy for as long.
constexpr uint64_t kMaxSessionSeconds = 120;

// This is wall-clock time, because the values are sent as timestamps and turned into file names.
// It can jump backwards, which end_session() allows for.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The same shape as the desktop's ids: Unix milliseconds and four random
// bytes, in lowercase hexadecimal.
std::string new_clip_id() {
  unsigned char bytes[4] = {};
  // Anything but all four bytes ends the process, rather than let an id go out with its random
  // part missing.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::perror("fake-recorder: getrandom");
    std::abort();
  }
  char buf[64];
  // The time has no leading zeros but each byte is padded to two digits: 255 ms with the bytes 1,
  // 2, 3, 4 gives "ff01020304".
  std::snprintf(buf, sizeof buf, "%llx%02x%02x%02x%02x", static_cast<unsigned long long>(now_ms()), bytes[0], bytes[1],
                bytes[2], bytes[3]);
  return buf;
}

// Local time to the second, with no colons or slashes, so it can go in a file name. Two files of
// the same second get the same text, and free_name() tells them apart.
std::string stamp_text(int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H-%M-%S", &tm);
  return buf;
}

// Runs a tool with an argument list (never a shell), its output discarded,
// its errors on ours, with the signals the demo blocks unblocked again.
// `english`: the failure is worded for an English interface.
Result<void> run_tool(std::vector<std::string> args, bool english) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A spawned process inherits the signal mask, and the Demo constructor blocks two signals. The
  // empty set undoes that, but it only counts with the POSIX_SPAWN_SETSIGMASK flag.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  // The pointers lead into the strings of args, which must stay untouched until the spawn; the
  // list has to end in a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself instead of setting errno, and looks the tool up
  // in PATH.
  int err = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return Error(args[0] + ": " + std::strerror(err));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool killed by a signal counts as failed too. The message takes the last argument as the
  // output, so callers must put the output path last.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error(args[0] + (english ? " couldn't write " : " no pudo escribir ") + args.back());
  return {};
}

// Paths go to ffmpeg as file: URLs so that a name beginning with "-" is
// never taken for an option.
std::string as_file(const fs::path& p) { return "file:" + p.string(); }

// The first name in the folder that is free: "stem ext", then "stem (2) ext", …
fs::path free_name(const fs::path& folder, const std::string& stem, const std::string& ext) {
  // A name whose ".part" exists is taken as well, since a file is being written there. If "a.mp4"
  // and "a (2).mp4.part" exist, the result is "a (3).mp4". A check that fails with an error counts
  // as free, which keeps the loop from running on in an unreadable folder.
  for (int n = 1;; ++n) {
    std::string name = n == 1 ? stem + ext : stem + " (" + std::to_string(n) + ")" + ext;
    fs::path candidate = folder / name;
    std::error_code ec;
    if (!fs::exists(candidate, ec) && !fs::exists(candidate.string() + ".part", ec)) return candidate;
  }
}

Result<uint32_t> parse_number(std::string_view key, std::string_view text) {
  // Nine digits give at most 999999999, which fits in 32 bits, so the loop below needs no overflow
  // check. Signs and spaces are refused.
  if (text.empty() || text.size() > 9) return Error("valor no válido para " + std::string(key));
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return Error("valor no válido para " + std::string(key));
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n;
}

// The one game this recorder ever reports, used for the state, clips, sessions and screenshots
// alike. It has no executable or process of its own.
json::Value desktop_game() {
  json::Object g;
  g.set("id", "desktop");
  g.set("name", "Escritorio");
  g.set("exe", "");
  g.set("pid", 0u);
  return json::Value(std::move(g));
}

json::Value marker(std::string kind, std::string label, uint64_t offset_ms) {
  json::Object m;
  m.set("kind", std::move(kind));
  m.set("label", std::move(label));
  m.set("offsetMs", offset_ms);
  return json::Value(std::move(m));
}

}  // namespace

// Reads "key=value" pairs separated by commas, such as "size=640x360,fps=30", over the defaults. A
// repeated key takes its last value, and the first bad pair fails the whole text.
Result<DemoOptions> parse_demo_options(std::string_view text) {
  DemoOptions o;
  if (text == "1" || text.empty()) return o;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view pair = text.substr(0, comma);
    // Without a comma this was the last pair. A trailing comma also ends the loop quietly, whereas
    // an empty pair in the middle has no "=" and is an error.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) return Error("opción sin valor: " + std::string(pair));
    std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (key == "size") {
      auto x = value.find('x');
      if (x == std::string_view::npos) return Error("tamaño no válido: " + std::string(value));
      auto w = parse_number(key, value.substr(0, x));
      auto h = parse_number(key, value.substr(x + 1));
      // Both sides must be even because the video is encoded as yuv420p, which halves the colour
      // planes in each direction.
      if (!w || !h || *w < 16 || *h < 16 || *w % 2 || *h % 2) return Error("tamaño no válido: " + std::string(value));
      o.width = *w;
      o.height = *h;
      continue;
    }
    auto n = parse_number(key, value);
    if (!n) return n.error();
    // The range is part of each match, so a known key with a bad value falls through to the last
    // else: "fps=0" gets the same error as an unknown key.
    if (key == "seconds" && *n >= 1 && *n <= 600) o.clip_seconds = *n;
    else if (key == "clipEvery") o.clip_every_s = *n;
    else if (key == "screenshotEvery") o.screenshot_every_s = *n;
    else if (key == "reuse") o.reuse = *n != 0;
    else if (key == "desktop") o.desktop = *n != 0;
    else if (key == "videoKbps" && *n <= 100000) o.video_kbps = *n;
    else if (key == "fps" && *n >= 1 && *n <= 120) o.fps = *n;
    else return Error("opción desconocida o fuera de rango: " + std::string(pair));
  }
  return o;
}

// Unset, empty and "0" all mean no demo, given as a successful empty optional so that callers can
// tell it from a malformed value.
Result<std::optional<DemoOptions>> demo_options_from_env() {
  const char* text = std::getenv("TALVO_FAKE_RECORDER_DEMO");
  if (!text || !*text || std::string_view(text) == "0") return std::optional<DemoOptions>{};
  auto o = parse_demo_options(text);
  if (!o) return o.error();
  return std::optional<DemoOptions>(*o);
}

// Jobs and detached threads hold a shared_ptr to this, so it outlives the Demo that made it. The
// Wire is only referenced: it must stay alive for as long as those threads run, and their loops
// have no end.
struct Demo::Impl : std::enable_shared_from_this<Demo::Impl> {
  DemoOptions options;
  Wire& wire;

  std::mutex mutex;  // the settings and session fields below, and `encoded`
  fs::path clip_folder;
  std::string language = "es";
  bool recording_enabled = true;
  bool desktop_setting = false;  // recordDesktopWithoutGame
  // Set exactly while a session is running, in Unix milliseconds.
  std::optional<int64_t> session_started;
  fs::path session_path;

  // What the recorder says to the user (its failure reasons) is in the
  // language the program asked for; the system's own words stay as they are.
  bool english() {
    // The mutex is not recursive, so neither english() nor said(), which calls it, may be used
    // while holding it.
    std::lock_guard lock(mutex);
    return language == "en";
  }
  std::string said(std::string_view es, std::string_view en) { return std::string(english() ? en : es); }

  // One worker writes files, in the order they were asked for.
  std::mutex jobs_mutex;
  std::condition_variable jobs_cv;
  std::deque<std::function<void()>> jobs;

  struct Encoded {
    fs::path video, thumb;
    json::Value info;
  };
  // An entry points at the files of the first clip itself, not at a private copy. If the user
  // deletes that clip, copying fails and encode() falls back to ffmpeg.
  std::map<uint64_t, Encoded> encoded;  // reuse: one encoded clip per length

  Impl(DemoOptions o, Wire& w) : options(o), wire(w) {}

  void enqueue(std::function<void()> job) {
    {
      std::lock_guard lock(jobs_mutex);
      jobs.push_back(std::move(job));
    }
    // Notifying after the lock is released lets the worker take the mutex as soon as it wakes.
    jobs_cv.notify_one();
  }

  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(jobs_mutex);
        // The condition covers spurious wakeups and jobs queued before the worker got here.
        jobs_cv.wait(lock, [&] { return !jobs.empty(); });
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      // The job runs with the queue unlocked; otherwise a request that queues work would wait for
      // a whole ffmpeg run.
      job();
    }
  }

  fs::path folder() {
    std::lock_guard lock(mutex);
    if (!clip_folder.empty()) return clip_folder;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / "Videos" / "TALVO Clips";
  }

  void send_state() {
    json::Object s;
    {
      std::lock_guard lock(mutex);
      // No game ever starts here: the desktop is recorded when the settings
      // (or the options) ask for it, else the recorder waits for a game.
      bool desktop = options.desktop || desktop_setting;
      // A pause wins over the desktop setting, and a game is named only in the "recording" state.
      s.set("state", !recording_enabled ? "paused" : desktop ? "recording" : "idle");
      s.set("game", recording_enabled && desktop ? desktop_game() : json::Value());
      s.set("encoder", "fake_h264");
      s.set("softwareEncoder", false);
      s.set("message", nullptr);
      if (session_started) {
        json::Object session;
        session.set("startedAt", static_cast<long long>(*session_started));
        session.set("auto", false);
        session.set("game", desktop_game());
        session.set("path", session_path.string());
        // The size stays at zero because the session's file is not written until the session ends.
        session.set("bytes", 0u);
        session.set("part", 1u);
        s.set("session", json::Value(std::move(session)));
      } else {
        s.set("session", nullptr);
      }
    }
    wire.notify("state", json::Value(std::move(s)));
  }

  // Writes a video of the given length at `out` (through `out.part`).
  Result<void> write_video(const fs::path& out, uint64_t seconds) {
    // The file is written beside its final name and renamed when complete, so nobody watching the
    // folder sees half a video under the real name.
    fs::path part = out.string() + ".part";
    std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    // Both sources are endless; "-t" sets the length. "-g" equal to the frame rate puts a keyframe
    // at least once per second.
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=" + size + ":rate=" + std::to_string(options.fps),
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds),
                                  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", std::to_string(options.fps)};
    if (options.video_kbps > 0) {
      // Constant bit rate with filler, so the file's size follows from its length.
      std::string rate = std::to_string(options.video_kbps) + "k";
      // Equal minimum, maximum and target rates hold the stream constant: at 8000 kbps, ten
      // seconds of video take about 10 MB, plus the audio.
      for (const std::string& a : {std::string("-b:v"), rate, std::string("-minrate"), rate, std::string("-maxrate"), rate,
                                   std::string("-bufsize"), rate, std::string("-x264-params"), std::string("nal-hrd=cbr")})
        args.push_back(a);
    }
    // The format is named outright because ffmpeg can't infer it from a name ending in ".part".
    for (const char* a : {"-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart", "-f", "mp4"}) args.emplace_back(a);
    args.push_back(as_file(part));
    auto done = run_tool(std::move(args), english());
    std::error_code ec;
    if (!done) {
      // A leftover ".part" would make free_name() treat this name as taken from then on.
      fs::remove(part, ec);
      return done.error();
    }
    fs::rename(part, out, ec);
    if (ec) return Error(said("no se pudo renombrar ", "couldn't rename ") + part.string() + ": " + ec.message());
    return {};
  }

  // Copies `from` to `to` through `to.part`.
  static bool copy_through_part(const fs::path& from, const fs::path& to) {
    fs::path part = to.string() + ".part";
    std::error_code ec;
    if (!fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec)) return false;
    fs::rename(part, to, ec);
    return !ec;
  }

  // `input` holds the ffmpeg arguments up to and including the source. "-update 1" makes the image
  // writer treat the output as one plain file name, not as a pattern for a numbered series.
  Result<void> write_jpeg(const std::vector<std::string>& input, const fs::path& out) {
    fs::path part = out.string() + ".part";
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    args.insert(args.end(), input.begin(), input.end());
    for (const char* a : {"-frames:v", "1", "-c:v", "mjpeg", "-f", "image2", "-update", "1"}) args.emplace_back(a);
    args.push_back(as_file(part));
    auto done = run_tool(std::move(args), english());
    std::error_code ec;
    if (!done) {
      fs::remove(part, ec);
      return done.error();
    }
    fs::rename(part, out, ec);
    if (ec) return Error(said("no se pudo renombrar ", "couldn't rename ") + part.string() + ": " + ec.message());
    return {};
  }

  // Writes the video and its thumbnail (at `thumb`, empty when it could not
  // be made) and gives the video's figures. With `reuse`, the first clip of
  // each length is copied for the later ones.
  Result<json::Value> encode(const fs::path& out, uint64_t seconds, const fs::path& thumb, bool& thumb_ok) {
    if (options.reuse) {
      // The entry is copied out under the lock and the files afterwards without it, so requests
      // that need the settings don't wait for a large copy.
      std::optional<Encoded> cached;
      {
        std::lock_guard lock(mutex);
        if (auto it = encoded.find(seconds); it != encoded.end()) cached = it->second;
      }
      if (cached && copy_through_part(cached->video, out)) {
        thumb_ok = !cached->thumb.empty() && copy_through_part(cached->thumb, thumb);
        json::Value info = cached->info;
        // The copied clip has the same figures as the first one; only its path differs.
        info.as_object().set("path", out.string());
        return info;
      }
    }
    if (auto r = write_video(out, seconds); !r) return r.error();
    // The picture is taken one second in, except for a one-second clip, which has no frame there.
    // Height -2 keeps the proportions and rounds to an even number: 1280x720 becomes 480x270. A
    // failure here costs the thumbnail, not the clip.
    thumb_ok = bool(write_jpeg({"-ss", seconds > 1 ? "1" : "0", "-i", as_file(out), "-vf", "scale=480:-2"}, thumb));
    json::Object probe_params;
    probe_params.set("path", out.string());
    auto info = media_probe(json::Value(std::move(probe_params)));
    if (!info) return info.error();
    if (options.reuse) {
      std::lock_guard lock(mutex);
      encoded.emplace(seconds, Encoded{out, thumb_ok ? thumb : fs::path(), *info});
    }
    return info;
  }

  // Writes the video and its thumbnail and builds the ClipInfo.
  Result<json::Value> make_clip(const fs::path& out, uint64_t seconds, std::string trigger, bool with_markers) {
    std::error_code ec;
    fs::create_directories(out.parent_path(), ec);
    if (ec) return Error(said("no se pudo crear la carpeta ", "couldn't create the folder ") + out.parent_path().string() + ": " + ec.message());
    std::string id = new_clip_id();
    fs::path thumbs = out.parent_path() / ".thumbnails";
    // An error here is not reported by itself: the thumbnail then can't be written and
    // thumbnailPath goes out as null.
    fs::create_directories(thumbs, ec);
    fs::path thumb = thumbs / (id + ".jpg");
    bool thumb_ok = false;
    auto info = encode(out, seconds, thumb, thumb_ok);
    if (!info) return info.error();
    // media_probe must supply this key and every one copied in the loop below, as they are read
    // without a test.
    uint64_t duration = info->find("durationMs")->as_uint();

    json::Object clip;
    clip.set("id", id);
    clip.set("path", out.string());
    clip.set("thumbnailPath", thumb_ok ? json::Value(thumb.string()) : json::Value());
    clip.set("createdAt", static_cast<long long>(now_ms()));
    for (const char* key : {"durationMs", "width", "height", "fps", "sizeBytes", "videoCodec", "audioTracks"})
      clip.set(key, *info->find(key));
    clip.set("game", desktop_game());
    clip.set("trigger", std::move(trigger));
    json::Array markers;
    if (with_markers) {
      bool es;
      {
        std::lock_guard lock(mutex);
        es = language != "en";
      }
      // The markers sit at fixed fractions of the clip, multiplied before dividing to keep the
      // integer result exact: a clip of 30000 ms gets them at 12000 and 22500.
      markers.push_back(marker("kill", es ? "Baja" : "Kill", duration * 2 / 5));
      markers.push_back(marker("highlight", es ? "Jugada" : "Play", duration * 3 / 4));
    }
    clip.set("markers", json::Value(std::move(markers)));
    return json::Value(std::move(clip));
  }

  void save_clip(std::string trigger) {
    auto self = shared_from_this();
    enqueue([self, trigger = std::move(trigger)] {
      fs::path dir = self->folder();
      // The name is chosen when the job runs, not when it is queued. By then the earlier jobs have
      // written their files, so two clips asked for within one second still get different names.
      fs::path out = free_name(dir, "Escritorio " + stamp_text(now_ms()), ".mp4");
      auto clip = self->make_clip(out, self->options.clip_seconds, trigger, true);
      if (!clip) {
        json::Object failure;
        failure.set("reason", clip.error().to_string());
        self->wire.notify("clipFailed", json::Value(std::move(failure)));
        return;
      }
      self->wire.notify("clipSaved", *clip);
    });
  }

  void end_session(int64_t started, fs::path out) {
    auto self = shared_from_this();
    enqueue([self, started, out = std::move(out)] {
      // Rounds to the nearest second, and a clock set back counts as zero: 2600 ms gives 3 and 300
      // ms gives 0, which the clamp below raises to 1 so that ffmpeg has something to write.
      uint64_t lasted = static_cast<uint64_t>(std::max<int64_t>(0, now_ms() - started) + 500) / 1000;
      uint64_t seconds = std::clamp<uint64_t>(lasted, 1, kMaxSessionSeconds);
      auto clip = self->make_clip(out, seconds, "session", false);
      if (!clip) {
        json::Object failure;
        failure.set("reason", clip.error().to_string());
        self->wire.notify("sessionFailed", json::Value(std::move(failure)));
        return;
      }
      self->wire.notify("sessionSaved", *clip);
    });
  }

  void take_screenshot() {
    auto self = shared_from_this();
    enqueue([self] {
      fs::path dir = self->folder();
      std::error_code ec;
      fs::create_directories(dir, ec);
      fs::path out = free_name(dir, "Captura " + stamp_text(now_ms()), ".jpg");
      std::string size = std::to_string(self->options.width) + "x" + std::to_string(self->options.height);
      // Only a finished picture is announced; on failure the job ends without a notification.
      if (!self->write_jpeg({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=1"}, out)) return;
      json::Object shot;
      shot.set("path", out.string());
      shot.set("createdAt", static_cast<long long>(now_ms()));
      shot.set("game", desktop_game());
      self->wire.notify("screenshotSaved", json::Value(std::move(shot)));
    });
  }

  // Zero turns the timer off. The first call comes after one full interval, and the detached
  // thread keeps whatever `fn` captured alive.
  void every(uint32_t seconds, std::function<void()> fn) {
    if (seconds == 0) return;
    std::thread([seconds, fn = std::move(fn)] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        fn();
      }
    }).detach();
  }
};

namespace {

// The constructor blocks this set and the thread in start() waits for it. The two must agree,
// since sigwait() needs its signals blocked.
sigset_t demo_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  return set;
}

}  // namespace

// Threads inherit the mask of the one that creates them. A thread started earlier would still have
// these signals unblocked, and their default action ends the process.
Demo::Demo(DemoOptions options, Wire& wire) : impl_(std::make_shared<Impl>(options, wire)) {
  sigset_t set = demo_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Drops this object's share of the Impl; the threads from start() hold their own and carry on.
Demo::~Demo() = default;

// Call it once: a second call would add another worker, and files would no longer be written one
// at a time and in order.
void Demo::start() {
  auto impl = impl_;
  std::thread([impl] { impl->work(); }).detach();
  // The switch is read at each tick, so pausing skips automatic clips without stopping the timer.
  // The screenshot timer below runs on regardless.
  impl->every(impl->options.clip_every_s, [impl] {
    bool enabled;
    {
      std::lock_guard lock(impl->mutex);
      enabled = impl->recording_enabled;
    }
    if (enabled) impl->save_clip("auto");
  });
  impl->every(impl->options.screenshot_every_s, [impl] { impl->take_screenshot(); });
  std::thread([impl] {
    sigset_t set = demo_signals();
    for (;;) {
      int sig = 0;
      if (::sigwait(&set, &sig) != 0) continue;
      if (sig == SIGUSR1) impl->save_clip("hotkey");
      if (sig == SIGUSR2) impl->take_screenshot();
    }
  }).detach();
}

// Returns true when the request has been answered, with a result or an error, and false when the
// method is not handled here and no reply was sent.
bool Demo::handle(const talvo::rpc::Request& req) {
  Impl& d = *impl_;
  const std::string& m = req.method;
  if (m == "applySettings") {
    {
      std::lock_guard lock(d.mutex);
      // A setting that is absent or of the wrong type keeps its current value, so a partial update
      // is fine.
      if (auto* folder = req.params.find("clipFolder"); folder && folder->is_string()) d.clip_folder = folder->as_string();
      if (auto* lang = req.params.find("language"); lang && lang->is_string()) d.language = lang->as_string();
      if (auto* on = req.params.find("recordingEnabled"); on && on->is_bool()) d.recording_enabled = on->as_bool();
      if (auto* on = req.params.find("recordDesktopWithoutGame"); on && on->is_bool()) d.desktop_setting = on->as_bool();
    }
    d.wire.send_result(req.id, json::Value());
    // send_state() takes the mutex itself, so it must come after the block above has released it.
    d.send_state();
    return true;
  }
  if (m == "setRecording") {
    auto* on = req.params.find("enabled");
    if (!on || !on->is_bool()) {
      d.wire.send_error(req.id, kServerError, "falta enabled");
      return true;
    }
    {
      std::lock_guard lock(d.mutex);
      d.recording_enabled = on->as_bool();
    }
    d.wire.send_result(req.id, json::Value());
    d.send_state();
    return true;
  }
  if (m == "saveClip") {
    bool enabled;
    {
      std::lock_guard lock(d.mutex);
      enabled = d.recording_enabled;
    }
    if (!enabled) {
      d.wire.send_error(req.id, kServerError, "la grabación está en pausa: no hay nada que guardar");
      return true;
    }
    // The result only acknowledges the request. Whether the clip was written is told later by
    // "clipSaved" or "clipFailed".
    d.wire.send_result(req.id, json::Value());
    d.save_clip("manual");
    return true;
  }
  if (m == "setSession") {
    auto* on = req.params.find("active");
    if (!on || !on->is_bool()) {
      d.wire.send_error(req.id, kServerError, "falta active");
      return true;
    }
    std::optional<int64_t> ended;
    fs::path ended_path;
    bool changed = false;
    {
      std::lock_guard lock(d.mutex);
      // Asking for the state already in force changes nothing: it gets a plain result, with no
      // state notification and no file.
      if (on->as_bool() && !d.session_started) {
        d.session_started = now_ms();
        changed = true;
      } else if (!on->as_bool() && d.session_started) {
        // The start and path are copied out before the reset, because the job is queued after the
        // lock is gone and a new session may replace them.
        ended = d.session_started;
        ended_path = d.session_path;
        d.session_started.reset();
        changed = true;
      }
    }
    if (changed && on->as_bool()) {
      // folder() locks the mutex, so the path is worked out first and the lock taken only to store
      // it.
      fs::path path = free_name(d.folder(), "Sesión " + stamp_text(now_ms()), ".mp4");
      std::lock_guard lock(d.mutex);
      d.session_path = path;
    }
    // The reply goes out first, then the new state, and the file is queued last, so "sessionSaved"
    // or "sessionFailed" can't overtake either of them.
    d.wire.send_result(req.id, json::Value());
    if (changed) d.send_state();
    if (ended) d.end_session(*ended, ended_path);
    return true;
  }
  return false;
}

}  // namespace fake
