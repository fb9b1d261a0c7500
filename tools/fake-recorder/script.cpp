/*
 * Turns the JSON text of a script into a Script, checking it before anything runs. Control goes
 * down from parse_script to the replies of each method, then to their action lists and single
 * actions. The first error met at any level is handed back up and no partial script is returned;
 * on the way it gains the name of the section or method it came from. Members that are not looked
 * up are ignored.
 */
#include "script.hpp"

#include "protocol/json/reader.hpp"

namespace fake {
namespace {

using talvo::Error;
using talvo::Result;
namespace json = talvo::json;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first key found decides the kind, in the order tested here, so an object with both "notify"
// and "sleepMs" is a notification and the sleep is ignored.
Result<Action> parse_action(const json::Value& v) {
  if (!v.is_object()) return Error("an action must be an object");
  Action a;
  if (auto* m = v.find("notify")) {
    if (!m->is_string()) return Error("notify must name a method");
    a.kind = Action::Kind::Notify;
    a.method = m->as_string();
    if (auto* p = v.find("params")) a.params = *p;
    if (auto* e = v.find("everyMs")) {
      // Zero is refused because every_ms uses 0 for "send once"; perSecond below refuses it for
      // the same reason. When both are given, run_actions tests per_second first and floods.
      if (!e->is_uint() || e->as_uint() == 0) return Error("everyMs takes milliseconds");
      a.every_ms = static_cast<int>(e->as_uint());
    }
    if (auto* r = v.find("perSecond")) {
      if (!r->is_uint() || r->as_uint() == 0) return Error("perSecond takes a rate above 0");
      a.per_second = r->as_uint();
    }
    if (auto* f = v.find("forMs")) {
      // Zero is accepted here: it means the same as leaving forMs out, a flood without end.
      if (!f->is_uint()) return Error("forMs takes milliseconds");
      a.for_ms = f->as_uint();
    }
    return a;
  }
  if (auto* r = v.find("raw")) {
    if (!r->is_string()) return Error("raw must be a string");
    a.kind = Action::Kind::Raw;
    // The line end is added here, so the script's text must not carry its own. rawHex and fill add
    // none, which lets a script send part of a line.
    a.bytes = r->as_string() + "\n";
    return a;
  }
  if (auto* r = v.find("rawHex")) {
    // The even length checked here is what makes s[i + 1] valid in the loop.
    if (!r->is_string() || r->as_string().size() % 2) return Error("rawHex must be pairs of hex digits");
    a.kind = Action::Kind::Raw;
    const auto& s = r->as_string();
    for (std::size_t i = 0; i < s.size(); i += 2) {
      int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
      if (hi < 0 || lo < 0) return Error("rawHex must be pairs of hex digits");
      // Two digits make one byte: "ff0a" gives 15 * 16 + 15 = 255, then 0 * 16 + 10 = 10.
      a.bytes += static_cast<char>(hi * 16 + lo);
    }
    return a;
  }
  if (auto* f = v.find("fill")) {
    if (!f->is_uint()) return Error("fill takes a number of bytes");
    a.kind = Action::Kind::Raw;
    // The whole block is built while parsing, so it occupies memory from then on and not just
    // while it is sent.
    a.bytes.assign(f->as_uint(), 'x');
    return a;
  }
  if (v.find("close")) {
    a.kind = Action::Kind::Close;
    return a;
  }
  if (auto* e = v.find("exit")) {
    if (!e->is_integer()) return Error("exit takes a code");
    a.kind = Action::Kind::Exit;
    a.number = static_cast<int>(e->is_uint() ? e->as_uint() : e->as_int());
    return a;
  }
  if (auto* s = v.find("sleepMs")) {
    if (!s->is_uint()) return Error("sleepMs takes milliseconds");
    a.kind = Action::Kind::Sleep;
    a.number = static_cast<int>(s->as_uint());
    return a;
  }
  return Error("unknown action");
}

// Takes the pointer from find as it is: an absent list is a null pointer and gives no actions, not
// an error.
Result<std::vector<Action>> parse_actions(const json::Value* v) {
  std::vector<Action> out;
  if (!v) return out;
  if (!v->is_array()) return Error("actions must be a list");
  for (const auto& item : v->as_array()) {
    auto a = parse_action(item);
    if (!a) return a.error();
    out.push_back(std::move(*a));
  }
  return out;
}

Result<ReplySpec> parse_reply(const json::Value& v) {
  if (!v.is_object()) return Error("a reply must be an object");
  ReplySpec r;
  // An unset result makes answer() fall back to the method's default, so a reply with only a delay
  // or actions still answers normally.
  if (auto* res = v.find("result")) r.result = *res;
  if (auto* err = v.find("error")) {
    auto* code = err->find("code");
    auto* message = err->find("message");
    if (!code || !code->is_integer() || !message || !message->is_string())
      return Error("error needs an integer code and a message");
    // A flag of its own, not a nonzero code, marks an error. It is tested before result, so a
    // reply with both sends the error.
    r.has_error = true;
    r.error_code = code->is_uint() ? static_cast<int64_t>(code->as_uint()) : code->as_int();
    r.error_message = message->as_string();
  }
  if (auto* n = v.find("noAnswer")) r.no_answer = n->is_bool() && n->as_bool();
  if (auto* d = v.find("delayMs")) {
    if (!d->is_uint()) return Error("delayMs takes milliseconds");
    // A delay above 0 also makes handle() answer on a separate thread, so later requests are not
    // held up. The "before" actions run once the delay is over.
    r.delay_ms = static_cast<int>(d->as_uint());
  }
  auto before = parse_actions(v.find("before"));
  if (!before) return before.error();
  r.before = std::move(*before);
  auto after = parse_actions(v.find("after"));
  if (!after) return after.error();
  r.after = std::move(*after);
  return r;
}

}  // namespace

Result<Script> parse_script(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return doc.error();
  if (!doc->is_object()) return Error("the script must be an object");
  Script s;
  // Only a literal false turns connecting off; a value of another type leaves it on.
  if (auto* c = doc->find("connect")) s.connect = !c->is_bool() || c->as_bool();
  auto before = parse_actions(doc->find("beforeConnect"));
  if (!before) return before.error().context("beforeConnect");
  s.before_connect = std::move(*before);
  auto on = parse_actions(doc->find("onConnect"));
  if (!on) return on.error().context("onConnect");
  s.on_connect = std::move(*on);
  // A wrong type in these three members is passed over and the default stays, unlike in actions
  // and replies, where most wrong types stop the parse.
  if (auto* p = doc->find("protocolVersion"); p && p->is_uint()) s.protocol_version = static_cast<uint32_t>(p->as_uint());
  if (auto* r = doc->find("recorderVersion"); r && r->is_string()) s.recorder_version = r->as_string();
  if (auto* r = doc->find("record"); r && r->is_string()) s.record_path = r->as_string();
  if (auto* m = doc->find("methods")) {
    if (!m->is_object()) return Error("methods must be an object");
    for (const auto& [name, spec] : m->as_object()) {
      std::vector<ReplySpec> list;
      // Both forms end up as a list, so scripted() has one case to handle. With two replies, the
      // third call picks min(2, 1) = 1, the last one again. An empty list counts as no script for
      // that method.
      if (spec.is_array()) {
        for (const auto& item : spec.as_array()) {
          auto r = parse_reply(item);
          if (!r) return r.error().context(name);
          list.push_back(std::move(*r));
        }
      } else {
        auto r = parse_reply(spec);
        if (!r) return r.error().context(name);
        list.push_back(std::move(*r));
      }
      s.methods[name] = std::move(list);
    }
  }
  return s;
}

}  // namespace fake
