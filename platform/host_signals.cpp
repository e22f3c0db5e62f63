// Host seam for stop signals: a flag set by the handler, read by the waits.
#include "platform/host_signals.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int sig) {
  if (stop_signal == 0) stop_signal = sig;
}

void catch_signal(int sig) {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in progress returns, so the program looks at once.
  action.sa_flags = 0;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void host_catch_stop_signals() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) catch_signal(sig);
}

void host_catch_quit_signal() { catch_signal(SIGQUIT); }

void host_stop_after_seconds(unsigned seconds) {
  if (seconds == 0) return;
  catch_signal(SIGALRM);
  alarm(seconds);
}

bool host_stop_requested() { return stop_signal != 0; }

int host_stop_signal() { return stop_signal; }
