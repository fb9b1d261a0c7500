/*
 * Carries one answer from a command back to its page: the copies of a Responder share one State,
 * whose atomic flag lets a single reply through to `deliver`.
 */
#include "shell/invoke.hpp"

#include <atomic>

namespace talvo::shell {

struct Responder::State {
  std::function<void(Reply)> deliver;
  std::atomic<bool> done{false};

  void send(Reply reply) {
    // The exchange tests and sets in one step, so of two threads answering together only one goes
    // on to deliver.
    if (done.exchange(true)) return;
    deliver(std::move(reply));
  }
  // Runs when the last Responder copy is gone, on whichever thread dropped it.
  ~State() {
    if (done.load()) return;
    Reply r;
    r.kind = Reply::Kind::Error;
    r.error = std::string(kNoAnswerText);
    send(std::move(r));
  }
};

Responder::Responder(std::function<void(Reply)> deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void Responder::resolve(json::Value value) const {
  Reply r;
  r.value = std::move(value);
  state_->send(std::move(r));
}

void Responder::resolve_text(std::string json_text) const {
  Reply r;
  // Kind stays at its default, Json; a non-empty `text` is what tells the receiver to ignore
  // `value`.
  r.text = std::move(json_text);
  state_->send(std::move(r));
}

void Responder::resolve_bytes(Bytes bytes) const {
  Reply r;
  r.kind = Reply::Kind::Bytes;
  r.bytes = std::move(bytes);
  state_->send(std::move(r));
}

void Responder::reject(std::string text) const {
  Reply r;
  r.kind = Reply::Kind::Error;
  r.error = std::move(text);
  state_->send(std::move(r));
}

bool Responder::answered() const { return state_->done.load(); }

}  // namespace talvo::shell
