// Host seam for stop signals: a flag set by the handler, read by the waits.
#include "platform/host_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

volatile sig_atomic_t stop_signal = 0;
int wake_pipe[2] = {-1, -1};

// One byte into the wake pipe (when there is one); the errno of whatever the
// signal interrupted is kept.
void wake() {
  if (wake_pipe[1] < 0) return;
  const int saved = errno;
  const char c = 'w';
  [[maybe_unused]] ssize_t n = write(wake_pipe[1], &c, 1);
  errno = saved;
}

void on_stop_signal(int sig) {
  if (stop_signal == 0) stop_signal = sig;
  wake();
}

void on_child_signal(int) { wake(); }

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

int host_catch_signals_with_wake() {
  static bool caught = false;
  if (caught) return wake_pipe[0];
  caught = true;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_stop_signal;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  action.sa_handler = on_child_signal;
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return wake_pipe[0];
}

void host_drain_wake() {
  if (wake_pipe[0] < 0) return;
  char buffer[256];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}
