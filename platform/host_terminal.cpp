// Host seam of the screen, keyboard and console: the standard streams, the
// terminal's modes (termios) and the alternate screen.
#include "platform/host_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

constexpr char EnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J\x1b[H";
// "\e[0 q" gives the terminal its own cursor shape back, after the mirror
// showed an insert-mode block.
constexpr char LeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?1049l";

bool screen_entered = false;
bool input_raw = false;
termios saved_input_mode{};
bool handlers_installed = false;

constexpr int TerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t window_changed = 0;

void on_window_change(int) { window_changed = 1; }

// Only async-signal-safe calls: this also runs from the signal handler.
void restore_everything() {
  if (screen_entered) {
    screen_entered = false;
    ssize_t ignored = write(STDOUT_FILENO, LeaveScreen, sizeof LeaveScreen - 1);
    (void)ignored;
  }
  if (input_raw) {
    input_raw = false;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_input_mode);
  }
}

void on_terminating_signal(int signal_number) {
  restore_everything();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void install_restore_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  std::atexit(restore_everything);
  for (int s : TerminatingSignals) {
    // A handler someone else installed (a child runner's) is left in place.
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction action {};
      action.sa_handler = on_terminating_signal;
      sigemptyset(&action.sa_mask);
      sigaction(s, &action, nullptr);
    }
  }
}

bool same_file(int fd_a, const struct stat& b) {
  struct stat a {};
  if (fstat(fd_a, &a) != 0) return false;
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A channel setting: "fd:N" or a device path, optionally followed by ",irq=N"
// (SGT_UART_<base>).
bool channel_is_standard_output(std::string channel) {
  const size_t comma = channel.find(',');
  if (comma != std::string::npos) channel.resize(comma);
  struct stat target {};
  if (channel.rfind("fd:", 0) == 0) {
    const int fd = std::atoi(channel.c_str() + 3);
    if (fd == STDOUT_FILENO) return true;
    if (fstat(fd, &target) != 0) return false;
  } else if (channel.empty() || stat(channel.c_str(), &target) != 0) {
    return false;
  }
  return same_file(STDOUT_FILENO, target);
}

}  // namespace

bool host_stream_is_terminal(HostStream stream) { return isatty(stream) == 1; }

bool host_output_used_by_uart() {
  for (char** e = environ; e && *e; ++e) {
    const char* entry = *e;
    const bool com =
        std::strncmp(entry, "SGT_COM", 7) == 0 && entry[7] >= '1' && entry[7] <= '4' && entry[8] == '=';
    const bool uart = std::strncmp(entry, "SGT_UART_", 9) == 0;
    if (!com && !uart) continue;
    const char* value = std::strchr(entry, '=');
    if (value && channel_is_standard_output(value + 1)) return true;
  }
  return false;
}

bool host_terminal_size(HostStream stream, int* rows, int* columns) {
  winsize size{};
  if (ioctl(stream, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  *rows = size.ws_row;
  *columns = size.ws_col;
  return true;
}

bool host_stream_write(HostStream stream, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(stream, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A terminal that is behind: wait until it takes more.
      pollfd fd{stream, POLLOUT, 0};
      poll(&fd, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

void host_terminal_enter_screen() {
  if (screen_entered) return;
  install_restore_handlers();
  struct sigaction action {};
  action.sa_handler = on_window_change;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
  host_stream_write(HostOutput, EnterScreen, sizeof EnterScreen - 1);
  screen_entered = true;
}

bool host_terminal_take_resize() {
  if (!window_changed) return false;
  window_changed = 0;
  return true;
}

void host_terminal_leave_screen() {
  if (!screen_entered) return;
  screen_entered = false;
  host_stream_write(HostOutput, LeaveScreen, sizeof LeaveScreen - 1);
}

bool host_terminal_raw_input() {
  if (input_raw) return true;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_input_mode) != 0) return false;
  install_restore_handlers();
  termios raw = saved_input_mode;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl+Z is a key, not a job stop
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  input_raw = true;
  return true;
}

void host_terminal_restore_input() {
  if (!input_raw) return;
  input_raw = false;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_input_mode);
}

bool host_input_is_pipe() {
  struct stat st {};
  return fstat(STDIN_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
}

size_t host_stream_read_available(uint8_t* buffer, size_t size, bool* ended) {
  *ended = false;
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (poll(&fd, 1, 0) <= 0) return 0;
  if ((fd.revents & (POLLIN | POLLHUP)) == 0) {
    *ended = (fd.revents & (POLLERR | POLLNVAL)) != 0;
    return 0;
  }
  const ssize_t n = read(STDIN_FILENO, buffer, size);
  if (n < 0) {
    *ended = errno != EINTR && errno != EAGAIN;
    return 0;
  }
  if (n == 0) *ended = true;
  return size_t(n);
}
