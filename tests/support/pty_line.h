// A pty pair as a serial line for tests: the test holds the master (the
// caller's side) and gives the slave's path to the platform as SGT_COMn. Header
// only, shared by the test programs that drive a UART.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

struct PtyLine {
  // Opens the pair in raw mode. Until the platform opens the slave, a write on
  // the master has nowhere to go; one slave descriptor is kept open here so
  // that the line is up from the start.
  void open_pair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    slave_path = ptsname(master);
    keep_slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  }

  void close_pair() {
    if (master >= 0) close(master);
    if (keep_slave >= 0) close(keep_slave);
    master = keep_slave = -1;
  }

  int master = -1;
  int keep_slave = -1;
  std::string slave_path;
};
