/*
 * Guards the one AppState slot: it is filled once under the mutex, and reading it while empty or
 * filling it again prints a message and aborts.
 */
#include "app/application.hpp"

#include <cstdlib>
#include <iostream>

namespace talvo::app {

std::shared_ptr<AppState> Application::state() const {
  auto s = try_state();
  if (!s) {
    std::cerr << "estado de la aplicación no disponible\n";
    std::abort();
  }
  return s;
}

void Application::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(mutex_);
  if (state_) {
    std::cerr << "estado de la aplicación gestionado dos veces\n";
    std::abort();
  }
  state_ = std::move(state);
}

}  // namespace talvo::app
