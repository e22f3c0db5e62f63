// Host seam for stop signals: a flag set by the handler, read by the waits.
#include "platform/host_signals.h"

#include <signal.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int sig) {
  if (stop_signal == 0) stop_signal = sig;
}

}  // namespace

void host_catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in progress returns, so the program looks at once.
  action.sa_flags = 0;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &action, nullptr);
}

bool host_stop_requested() { return stop_signal != 0; }

int host_stop_signal() { return stop_signal; }
