// Host seam of the UARTs: serial ports, ptys and inherited sockets as the lines
// behind the emulated UARTs (termios, TIOCMGET/TIOCMSET, non-blocking I/O).
#include "platform/host_serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/codepage437.h"

namespace {

enum class ChannelKind {
  SerialPort,  // a tty with modem lines (TIOCMGET answers)
  Pty,         // a tty without modem lines
  Socket,
  Stream,  // anything else that reads and writes (a pipe, a FIFO)
};

}  // namespace

struct HostSerial {
  int fd = -1;
  ChannelKind kind = ChannelKind::Stream;
  bool hung_up = false;
  bool termios_saved = false;
  termios saved_termios{};
  uint32_t speed = 0;
  // Channel options: the caller's screen as UTF-8 instead of code page 437;
  // a telnet connection (FFh doubled out, commands stripped in).
  bool utf8 = false;
  bool telnet = false;
  std::string pending;   // encoded output the host has not taken yet
  int telnet_state = 0;  // TelnetState of the command being stripped
};

namespace {

uint32_t speed_of(speed_t code) {
  struct Entry {
    speed_t code;
    uint32_t bits;
  };
  static constexpr Entry table[] = {
      {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
      {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
      {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
  };
  for (const Entry& e : table)
    if (e.code == code) return e.bits;
  return 0;
}

// Raw bytes both ways: no echo, no line editing, no CR/LF translation, no
// software flow control by the host (the driver does its own). Speed,
// character size and parity stay as the host has them. CLOCAL keeps reads and
// writes working whatever the carrier does; carrier is read from the modem
// lines instead.
void make_raw(termios& t) {
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

void mark_hung_up(HostSerial* serial) { serial->hung_up = true; }

// write() on a pipe or FIFO whose reader has gone raises SIGPIPE. The signal is
// blocked around the call and a pending one taken back, so that neither this
// process's disposition nor the mask its children inherit changes.
ssize_t write_without_sigpipe(int fd, const uint8_t* data, size_t size) {
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_only, &previous);
  const ssize_t n = write(fd, data, size);
  const int saved_errno = errno;
  if (n < 0 && saved_errno == EPIPE) {
    const timespec no_wait{0, 0};
    sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = saved_errno;
  return n;
}

// Telnet (RFC 854): IAC starts a command; WILL, WONT, DO and DONT take an
// option byte; SB opens a subnegotiation that IAC SE ends; IAC IAC is the
// data byte FFh; CR NUL is a bare carriage return.
constexpr uint8_t Iac = 0xFF, Will = 0xFB, Dont = 0xFE, Sb = 0xFA, Se = 0xF0;
constexpr uint8_t OptionBinary = 0x00, OptionEcho = 0x01, OptionSuppressGoAhead = 0x03;
enum TelnetState { TelnetData, TelnetCommand, TelnetOption, TelnetSub, TelnetSubCommand, TelnetAfterCr };

// Strips the telnet commands out of received bytes, in place; returns the
// number of data bytes left. The state carries over between reads.
size_t strip_telnet(HostSerial* serial, uint8_t* bytes, size_t size) {
  size_t out = 0;
  int& state = serial->telnet_state;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    switch (state) {
      case TelnetAfterCr:
        state = TelnetData;
        if (b == 0) break;
        [[fallthrough]];
      case TelnetData:
        if (b == Iac) {
          state = TelnetCommand;
        } else {
          bytes[out++] = b;
          if (b == '\r') state = TelnetAfterCr;
        }
        break;
      case TelnetCommand:
        if (b == Iac) {
          bytes[out++] = b;
          state = TelnetData;
        } else if (b >= Will && b <= Dont) {
          state = TelnetOption;
        } else {
          state = b == Sb ? TelnetSub : TelnetData;
        }
        break;
      case TelnetOption:
        state = TelnetData;
        break;
      case TelnetSub:
        if (b == Iac) state = TelnetSubCommand;
        break;
      case TelnetSubCommand:
        state = b == Se ? TelnetData : TelnetSub;
        break;
    }
  }
  return out;
}

// The bytes the program sent, as the channel carries them.
void encode_output(HostSerial* serial, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (serial->utf8) {
      append_utf8(serial->pending, cp437_to_unicode(data[i]));
    } else {
      serial->pending.push_back(char(data[i]));
      if (serial->telnet && data[i] == Iac) serial->pending.push_back(char(Iac));
    }
  }
}

ssize_t raw_write(HostSerial* serial, const void* data, size_t size) {
  return serial->kind == ChannelKind::Socket
             ? send(serial->fd, data, size, MSG_NOSIGNAL)
             : write_without_sigpipe(serial->fd, static_cast<const uint8_t*>(data), size);
}

// Hands pending output to the host; true once none is left.
bool flush_pending(HostSerial* serial) {
  while (!serial->pending.empty()) {
    const ssize_t n = raw_write(serial, serial->pending.data(), serial->pending.size());
    if (n > 0) {
      serial->pending.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    mark_hung_up(serial);
    serial->pending.clear();
  }
  return true;
}

bool parse_fd(const std::string& text, int* fd) {
  if (text.size() <= 3 || text.size() > 12) return false;
  long value = 0;
  for (size_t i = 3; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value > 0x7FFFFFFF) return false;
  *fd = int(value);
  return true;
}

}  // namespace

HostSerial* host_serial_open(const SerialSetting& setting, std::string* error) {
  const std::string& channel = setting.channel;
  const bool utf8 = setting.utf8, telnet = setting.telnet;
  int fd = -1;
  if (channel.rfind("fd:", 0) == 0) {
    if (!parse_fd(channel, &fd)) {
      *error = "not a descriptor number";
      return nullptr;
    }
    if (fcntl(fd, F_GETFL) < 0) {
      *error = std::strerror(errno);
      return nullptr;
    }
    // The line belongs to this process alone: child programs must not keep
    // it open (a socket would then never be seen as closed by the caller).
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  } else {
    fd = open(channel.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *error = std::strerror(errno);
      return nullptr;
    }
  }

  auto* serial = new HostSerial;
  serial->fd = fd;
  serial->utf8 = utf8;
  serial->telnet = telnet;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
    serial->kind = ChannelKind::Socket;
  } else if (isatty(fd)) {
    int lines = 0;
    serial->kind = ioctl(fd, TIOCMGET, &lines) == 0 ? ChannelKind::SerialPort : ChannelKind::Pty;
    if (tcgetattr(fd, &serial->saved_termios) == 0) {
      serial->termios_saved = true;
      termios raw = serial->saved_termios;
      make_raw(raw);
      tcsetattr(fd, TCSANOW, &raw);
      serial->speed = speed_of(cfgetospeed(&serial->saved_termios));
    }
  }
  if (telnet) {
    // The caller's client is asked into character mode (the program echoes,
    // no go-ahead) and 8-bit data, so that what it types, the answer to the
    // ANSI probe among it, is sent at once and not held for a line end.
    const uint8_t ask[] = {Iac, Will, OptionEcho, Iac, Will, OptionSuppressGoAhead, Iac, Will, OptionBinary};
    serial->pending.assign(reinterpret_cast<const char*>(ask), sizeof ask);
    flush_pending(serial);
  }
  return serial;
}

void host_serial_close(HostSerial* serial) {
  if (!serial) return;
  if (serial->termios_saved && !serial->hung_up) tcsetattr(serial->fd, TCSANOW, &serial->saved_termios);
  close(serial->fd);
  delete serial;
}

int host_serial_input_fd(const HostSerial* serial) { return serial->hung_up ? -1 : serial->fd; }

size_t host_serial_read(HostSerial* serial, uint8_t* buffer, size_t max) {
  if (serial->hung_up || max == 0) return 0;
  const ssize_t n =
      serial->kind == ChannelKind::Socket ? recv(serial->fd, buffer, max, 0) : read(serial->fd, buffer, max);
  if (n > 0) return serial->telnet ? strip_telnet(serial, buffer, size_t(n)) : size_t(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  // End of file (socket shut down, pty hung up) or a dead line (EIO).
  mark_hung_up(serial);
  return 0;
}

size_t host_serial_write(HostSerial* serial, const uint8_t* data, size_t size) {
  if (serial->hung_up) return size;
  if (size == 0) return 0;
  if (serial->utf8 || serial->telnet) {
    // Encoded output: taken whole once what was pending has gone, so that a
    // line that stops reading still holds the program back.
    if (!flush_pending(serial)) return 0;
    encode_output(serial, data, size);
    flush_pending(serial);
    return size;
  }
  const ssize_t n = serial->kind == ChannelKind::Socket ? send(serial->fd, data, size, MSG_NOSIGNAL)
                                                        : write_without_sigpipe(serial->fd, data, size);
  if (n >= 0) return size_t(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  mark_hung_up(serial);
  return size;
}

void host_serial_wait_writable(HostSerial* serial, int max_milliseconds) {
  if (serial->hung_up) return;
  pollfd p{serial->fd, POLLOUT, 0};
  poll(&p, 1, max_milliseconds);
}

bool host_serial_hung_up(const HostSerial* serial) { return serial->hung_up; }

HostModemLines host_serial_modem_lines(HostSerial* serial) {
  HostModemLines lines;
  if (serial->kind == ChannelKind::SerialPort) {
    int bits = 0;
    if (ioctl(serial->fd, TIOCMGET, &bits) == 0) {
      lines.cts = bits & TIOCM_CTS;
      lines.dsr = bits & TIOCM_DSR;
      lines.ri = bits & TIOCM_RNG;
      lines.dcd = bits & TIOCM_CAR;
    }
    return lines;
  }
  // A modem keeps CTS and DSR on after the carrier is lost; so does this
  // line, so that a send in progress at the hang-up runs out into the void
  // instead of stalling on CTS.
  lines.cts = true;
  lines.dsr = true;
  lines.dcd = !serial->hung_up;
  return lines;
}

bool host_serial_get_lines(HostSerial* serial, bool* dtr, bool* rts) {
  *dtr = *rts = true;
  int bits = 0;
  if (serial->kind != ChannelKind::SerialPort || ioctl(serial->fd, TIOCMGET, &bits) != 0) return false;
  *dtr = bits & TIOCM_DTR;
  *rts = bits & TIOCM_RTS;
  return true;
}

void host_serial_set_lines(HostSerial* serial, bool dtr, bool rts) {
  if (serial->kind != ChannelKind::SerialPort || serial->hung_up) return;
  int bits = 0;
  if (ioctl(serial->fd, TIOCMGET, &bits) != 0) return;
  bits = dtr ? bits | TIOCM_DTR : bits & ~TIOCM_DTR;
  bits = rts ? bits | TIOCM_RTS : bits & ~TIOCM_RTS;
  ioctl(serial->fd, TIOCMSET, &bits);
}

uint32_t host_serial_speed(const HostSerial* serial) { return serial->speed; }

std::vector<std::pair<std::string, std::string>> host_serial_uart_settings() {
  static constexpr char Prefix[] = "SGT_UART_";
  std::vector<std::pair<std::string, std::string>> settings;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* text = *entry;
    if (std::strncmp(text, Prefix, sizeof Prefix - 1) != 0) continue;
    const char* equals = std::strchr(text, '=');
    if (!equals) continue;
    settings.emplace_back(std::string(text + sizeof Prefix - 1, equals), std::string(equals + 1));
  }
  return settings;
}
