/*
 * Routes one page call to the body registered for its name. handle_invoke finds the table row and
 * branches on its `runs` value: a task is spawned as a coroutine that decodes its own arguments,
 * while serial and main-thread calls are decoded before their body is looked up. Every route
 * decodes through prepare and ends in the Responder, with a failed decode or a std::exception from
 * the body turned into a rejection. The application and, for tasks, the bodies are held by
 * reference after handle_invoke returns, so they must outlive the work.
 */
#include "app/dispatch.hpp"
#include "app/coroutine.hpp"

#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include "app/application.hpp"
#include "app/state.hpp"

namespace talvo::app {
namespace {

void answer(const shell::Responder& reply, Answer result) {
  if (result) {
    reply.resolve(std::move(result).value());
    return;
  }
  reply.reject(result.error().to_string());
}

// Decodes the call, the shell-supplied state first as the table row orders it.
Result<CommandCall> prepare(Application& app, const CommandSpec& spec, const CommandBodies& bodies,
                            shell::Invoke invoke) {
  if (spec.needs == Needs::AppState && !app.try_state()) return Error(state_not_managed_text(spec.name, "state"));
  // `args` points into `invoke`, so `invoke` may only be moved into the CommandCall once decoding
  // is done. A call with a raw body gets null here instead of its JSON arguments.
  CallInput input{.raw = invoke.raw, .args = invoke.raw ? nullptr : &invoke.args};
  auto args = decode_args(spec, input, bodies.readers);
  if (!args) return std::move(args).error();
  return CommandCall{&spec, std::move(*args), std::move(invoke)};
}

// A null `body` means the command is known but has none registered. It is checked after decoding,
// so a bad argument is reported ahead of the missing body.
asio::awaitable<void> run_task(Application& app, const CommandBodies& bodies, const CommandSpec& spec,
                               const TaskBody* body, shell::Invoke invoke, shell::Responder reply) {
  auto call = prepare(app, spec, bodies, std::move(invoke));
  if (!call) {
    answer(reply, std::move(call).error());
    co_return;
  }
  if (!body) {
    reply.reject(not_built_text(spec.name));
    co_return;
  }
  try {
    answer(reply, co_await (*body)(app, std::move(*call)));
  } catch (const std::exception& e) {
    // Nothing may escape into the runtime; the page learns the call failed.
    reply.reject(e.what());
  }
}

// Needs no null check on `body`, because handle_invoke spawns it only after finding the entry.
asio::awaitable<void> run_bytes_task(Application& app, const CommandBodies& bodies, const CommandSpec& spec,
                                     const BytesTaskBody* body, shell::Invoke invoke, shell::Responder reply) {
  auto call = prepare(app, spec, bodies, std::move(invoke));
  if (!call) {
    answer(reply, std::move(call).error());
    co_return;
  }
  try {
    auto bytes = co_await (*body)(app, std::move(*call));
    if (!bytes) {
      reply.reject(bytes.error().to_string());
      co_return;
    }
    reply.resolve_bytes(std::move(*bytes));
  } catch (const std::exception& e) {
    reply.reject(e.what());
  }
}

void run_serial(Application& app, const SerialTextBody& body, const CommandCall& call, const shell::Responder& reply) {
  try {
    auto text = body(app, call);
    if (text) {
      reply.resolve_text(std::move(*text));
    } else {
      reply.reject(text.error().to_string());
    }
  } catch (const std::exception& e) {
    // Nothing may escape into the pool; the page learns the call failed.
    reply.reject(e.what());
  }
}

}  // namespace

std::optional<std::string> CommandCall::optional_text(std::size_t i) const {
  if (args[i].is_null()) return std::nullopt;
  return args[i].as_string();
}

std::vector<std::string> CommandCall::text_list(std::size_t i) const {
  std::vector<std::string> out;
  for (const auto& v : args[i].as_array()) out.push_back(v.as_string());
  return out;
}

bool handle_invoke(Application& app, const CommandBodies& bodies, shell::Invoke call, shell::Responder reply) {
  const CommandSpec* spec = find_command(call.command);
  // Nothing has been answered at this point, so the caller is still free to reject the call
  // itself.
  if (!spec) return false;
  if (spec->runs == Runs::Task) {
    // The byte bodies are looked up first, so a name present in both maps runs as a byte task.
    if (auto bytes = bodies.bytes_task.find(spec->name); bytes != bodies.bytes_task.end()) {
      asio::co_spawn(app.runtime(), run_bytes_task(app, bodies, *spec, &bytes->second, std::move(call), reply),
                     asio::detached);
      return true;
    }
    auto it = bodies.task.find(spec->name);
    // The pointer goes to a map node, which stays valid while other entries are added, but not if
    // this one is erased.
    const TaskBody* body = it == bodies.task.end() ? nullptr : &it->second;
    asio::co_spawn(app.runtime(), run_task(app, bodies, *spec, body, std::move(call), reply), asio::detached);
    return true;
  }
  auto prepared = prepare(app, *spec, bodies, std::move(call));
  if (!prepared) {
    answer(reply, std::move(prepared).error());
    return true;
  }
  if (spec->runs == Runs::Serial) {
    auto body = bodies.serial_text.find(spec->name);
    if (body == bodies.serial_text.end()) {
      reply.reject(not_built_text(spec->name));
      return true;
    }
    // The body is copied into the closure and the decoded call moved in, so the posted work
    // depends on nothing local to this function. Only `app` is kept by reference.
    asio::post(app.serial(), [&app, run = body->second, call = std::move(*prepared), reply] {
      run_serial(app, run, call, reply);
    });
    return true;
  }
  auto it = bodies.main.find(spec->name);
  if (it == bodies.main.end()) {
    reply.reject(not_built_text(spec->name));
    return true;
  }
  try {
    answer(reply, it->second(app, *prepared));
  } catch (const std::exception& e) {
    // Nothing may escape into the event loop; the page learns the call failed.
    reply.reject(e.what());
  }
  return true;
}

}  // namespace talvo::app
