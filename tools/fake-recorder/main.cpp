// talvo-fake-recorder --pipe NAME --token TOKEN
//
// Stands in for the recorder program: connects to the desktop's pipe, checks
// the token in hello, answers the handshake and every request the desktop
// sends, and does what the script in TALVO_FAKE_RECORDER_SCRIPT says (see
// script.hpp). media.* requests are served for real by ffprobe/ffmpeg when
// they are installed, unless the script answers them.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "demo.hpp"
#include "media.hpp"
#include "protocol/json/reader.hpp"
#include "protocol/json/writer.hpp"
#include "protocol/rpc/message.hpp"
#include "script.hpp"
#include "wire.hpp"

namespace {

namespace json = talvo::json;
namespace rpc = talvo::rpc;

constexpr int64_t kInvalidParams = -32602;
constexpr int64_t kMethodNotFound = -32601;
constexpr int64_t kServerError = -32000;

struct Fake {
  fake::Script script;
  std::string token;
  fake::Wire wire;
  std::mutex state_mutex;
  std::map<std::string, std::size_t> turns;  // replies used per method
  std::mutex record_mutex;
  fake::Demo* demo = nullptr;  // demo mode (demo.hpp), when it is on
};

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void record(Fake& f, const std::string& line);

// Sends the notification at a steady rate: each millisecond, as many lines
// as the time so far calls for, in one write. The desktop reading slower
// than that makes the writes wait, so the rate reached is what it took.
void flood(Fake& f, const fake::Action& a) {
  auto line = rpc::encode_notification_line(a.method, a.params);
  if (!line) return;
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  uint64_t sent = 0;
  std::string batch;
  for (;;) {
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    if (a.for_ms && static_cast<uint64_t>(elapsed) >= a.for_ms * 1000) break;
    uint64_t due = a.per_second * static_cast<uint64_t>(elapsed) / 1'000'000;
    batch.clear();
    for (uint64_t n = sent; n < due && n - sent < 5000; ++n) batch += *line;
    if (!batch.empty()) {
      f.wire.write(batch);
      sent += batch.size() / line->size();
    }
    if (f.wire.closed_by_us()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  record(f, "{\"flooded\":" + std::to_string(sent) + ",\"method\":\"" + a.method + "\",\"ms\":" + std::to_string(ms) + "}");
}

void run_actions(Fake& f, const std::vector<fake::Action>& actions) {
  for (const auto& a : actions) {
    switch (a.kind) {
      case fake::Action::Kind::Notify:
        if (a.per_second > 0) {
          std::thread([&f, a] { flood(f, a); }).detach();
          break;
        }
        f.wire.notify(a.method, a.params);
        if (a.every_ms > 0) {
          std::thread([&f, a] {
            for (;;) {
              sleep_ms(a.every_ms);
              f.wire.notify(a.method, a.params);
            }
          }).detach();
        }
        break;
      case fake::Action::Kind::Raw: f.wire.write(a.bytes); break;
      case fake::Action::Kind::Close: f.wire.close(); break;
      case fake::Action::Kind::Exit: std::fflush(nullptr); ::_exit(a.number);
      case fake::Action::Kind::Sleep: sleep_ms(a.number); break;
    }
  }
}

void record(Fake& f, const std::string& line) {
  if (f.script.record_path.empty()) return;
  std::lock_guard lock(f.record_mutex);
  std::ofstream out(f.script.record_path, std::ios::app | std::ios::binary);
  out << line << '\n';
}

// The script's reply for this call of the method, if it has one.
std::optional<fake::ReplySpec> scripted(Fake& f, const std::string& method) {
  auto it = f.script.methods.find(method);
  if (it == f.script.methods.end() || it->second.empty()) return std::nullopt;
  std::lock_guard lock(f.state_mutex);
  std::size_t& turn = f.turns[method];
  const auto& list = it->second;
  const auto& spec = list[std::min(turn, list.size() - 1)];
  ++turn;
  return spec;
}

json::Value default_capabilities() {
  auto v = json::parse(R"({"gpus":[{"name":"Fake GPU","luid":4294967297,"encoders":["fake_h264","fake_hevc"]}],
    "displays":[{"id":"display-1","name":"Fake Display","width":1920,"height":1080,"refreshHz":60,"primary":true}],
    "audioOutputs":[{"id":"out-1","name":"Fake Speakers","isDefault":true}],
    "audioInputs":[{"id":"in-1","name":"Fake Microphone","isDefault":true}],"osBuild":22631})");
  return std::move(*v);
}

// What the method answers when the script says nothing about its result.
// Sets code/message for an error answer.
json::Value default_answer(Fake& f, const rpc::Request& req, int64_t& code, std::string& message) {
  const std::string& m = req.method;
  if (m == "hello") {
    auto* token = req.params.find("token");
    if (!token || !token->is_string() || token->as_string() != f.token) {
      code = kInvalidParams;
      message = "token no válido";
      return {};
    }
    json::Object r;
    r.set("recorderVersion", f.script.recorder_version);
    r.set("protocolVersion", static_cast<uint64_t>(f.script.protocol_version));
    return json::Value(std::move(r));
  }
  if (m == "getCapabilities") return default_capabilities();
  if (m == "applySettings" || m == "setSession" || m == "setRecording" || m == "saveClip" || m == "shutdown")
    return {};
  if (m == "media.probe" || m == "media.thumbnail" || m == "media.trim") {
    if (!fake::media_tools_available()) {
      code = kServerError;
      message = "ffmpeg no está instalado";
      return {};
    }
    auto r = m == "media.probe" ? fake::media_probe(req.params)
             : m == "media.thumbnail" ? fake::media_thumbnail(req.params)
                                      : fake::media_trim(req.params);
    if (!r) {
      code = kServerError;
      message = r.error().to_string();
      return {};
    }
    return std::move(*r);
  }
  code = kMethodNotFound;
  message = "método desconocido: " + m;
  return {};
}

void answer(Fake& f, const rpc::Request& req, const fake::ReplySpec& spec) {
  if (spec.delay_ms > 0) sleep_ms(spec.delay_ms);
  run_actions(f, spec.before);
  if (!spec.no_answer) {
    if (spec.has_error) {
      f.wire.send_error(req.id, spec.error_code, spec.error_message);
    } else if (spec.result) {
      f.wire.send_result(req.id, *spec.result);
    } else {
      int64_t code = 0;
      std::string message;
      auto value = default_answer(f, req, code, message);
      if (code != 0) f.wire.send_error(req.id, code, message);
      else f.wire.send_result(req.id, value);
    }
  }
  run_actions(f, spec.after);
  // A recorder asked to shut down leaves once it has answered, unless the
  // script keeps it (a reply spec of its own for shutdown).
}

void handle(Fake& f, rpc::Request req) {
  auto spec = scripted(f, req.method);
  if (!spec && f.demo && f.demo->handle(req)) return;
  bool default_shutdown = !spec && req.method == "shutdown";
  bool slow = (spec && spec->delay_ms > 0) || (!spec && req.method.starts_with("media."));
  if (!spec) spec = fake::ReplySpec{};
  if (default_shutdown) spec->after.push_back(fake::Action{fake::Action::Kind::Exit, {}, {}, {}, 0});
  if (slow) {
    std::thread([&f, req = std::move(req), spec = std::move(*spec)] { answer(f, req, spec); }).detach();
    return;
  }
  answer(f, req, *spec);
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  static Fake f;
  std::string pipe;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pipe") pipe = argv[++i];
    else if (a == "--token") f.token = argv[++i];
  }
  if (pipe.empty() || f.token.empty()) {
    std::fprintf(stderr, "uso: talvo-fake-recorder --pipe NOMBRE --token TOKEN\n");
    return 2;
  }
  if (const char* path = std::getenv("TALVO_FAKE_RECORDER_SCRIPT"); path && *path) {
    auto script = fake::parse_script(read_file(path));
    if (!script) {
      std::fprintf(stderr, "fake-recorder: guion no válido: %s\n", script.error().to_string().c_str());
      return 2;
    }
    f.script = std::move(*script);
  }

  auto demo_options = fake::demo_options_from_env();
  if (!demo_options) {
    std::fprintf(stderr, "fake-recorder: TALVO_FAKE_RECORDER_DEMO no válido: %s\n", demo_options.error().to_string().c_str());
    return 2;
  }
  std::optional<fake::Demo> demo;
  if (*demo_options) f.demo = &demo.emplace(**demo_options, f.wire);

  run_actions(f, f.script.before_connect);
  if (!f.script.connect) {
    for (;;) ::pause();
  }
  if (!f.wire.connect(pipe)) {
    std::perror("fake-recorder: connect");
    return 1;
  }
  if (f.demo) f.demo->start();
  run_actions(f, f.script.on_connect);

  while (auto line = f.wire.read_line()) {
    record(f, *line);
    auto message = rpc::parse_message(*line);
    if (!message) {
      std::fprintf(stderr, "fake-recorder: línea no válida: %s\n", message.error().to_string().c_str());
      continue;
    }
    if (auto* req = std::get_if<rpc::Request>(&*message)) handle(f, std::move(*req));
  }
  // A pipe the script closed: stay until killed, so the desktop sees the
  // closed pipe and not an exit.
  if (f.wire.closed_by_us()) {
    for (;;) ::pause();
  }
  std::fflush(nullptr);
  ::_exit(0);
}
