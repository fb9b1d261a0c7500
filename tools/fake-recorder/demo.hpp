#pragma once
// Demo mode: the fake recorder behaves like a recorder would for a person
// trying the program. It reports its state, and every clip, full recording
// and screenshot it is asked for (or that its timers and signals ask for) is
// a real file written with ffmpeg into the clip folder of the settings it was
// sent, announced with clipSaved / sessionSaved / screenshotSaved.
//
// Turned on by TALVO_FAKE_RECORDER_DEMO: "1" for the defaults, or a list of
// key=value pairs separated by commas:
//   seconds=8          length of a saved clip (a full recording is as long as
//                      it lasted, at most 10 minutes)
//   clipEvery=30       an automatic clip every 30 s (0: never)
//   screenshotEvery=0  a screenshot every N s (0: never)
//   size=1280x720      frame size of what it writes
//   reuse=1            encode one video per length and copy it for later
//                      clips (fast; for benchmarks)
//   desktop=1          record the desktop whatever the settings say
// It reports `idle` (waiting for a game), `recording` the desktop when the
// settings' recordDesktopWithoutGame is on, `paused` while recording is off;
// saveClip works unless recording is off.
// SIGUSR1 saves a clip as the save-clip hotkey would, SIGUSR2 takes a
// screenshot. A script (TALVO_FAKE_RECORDER_SCRIPT) still decides for every
// method it names.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "protocol/rpc/message.hpp"
#include "protocol/util/result.hpp"
#include "wire.hpp"

namespace fake {

struct DemoOptions {
  uint32_t clip_seconds = 8;
  uint32_t clip_every_s = 0;
  uint32_t screenshot_every_s = 0;
  uint32_t width = 1280;
  uint32_t height = 720;
  // A constant video bit rate in kbit/s (0: the encoder's own choice), for clips of a known size.
  uint32_t video_kbps = 0;
  uint32_t fps = 30;
  bool reuse = false;
  bool desktop = false;
};

// The options in TALVO_FAKE_RECORDER_DEMO; none when demo mode is off.
talvo::Result<std::optional<DemoOptions>> demo_options_from_env();
talvo::Result<DemoOptions> parse_demo_options(std::string_view text);

class Demo {
 public:
  // Call before any thread starts: it blocks SIGUSR1 and SIGUSR2 for the
  // whole process so that one thread of its own takes them.
  Demo(DemoOptions options, Wire& wire);
  ~Demo();
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  // After connecting: starts the timers and the signal thread.
  void start();

  // Answers the request when the demo plays that method; false leaves it to
  // the default answers. Reader thread; never waits for ffmpeg.
  bool handle(const talvo::rpc::Request& req);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace fake
