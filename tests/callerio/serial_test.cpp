// The caller's serial line: the driver on an emulated UART whose line is a pty;
// the test holds the master, as the caller's terminal.
#include "tester/callerio/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/timer.h"
#include "tests/support/pty_line.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t Com2 = 0x2F8;

class SerialTest : public ::testing::Test, protected PtyLine {
 protected:
  // Opens a pty whose slave becomes the line named by `setting` (SGT_COM1 by
  // default) with the options appended.
  void start(const std::string& setting = "SGT_COM1", const std::string& options = "") {
    ASSERT_NO_FATAL_FAILURE(open_pair());
    setenv("SGT_TIMER", "fast", 1);
    for (const char* name : {"SGT_COM1", "SGT_COM2", "SGT_COM3", "SGT_COM4", "SGT_UART_2E8"}) unsetenv(name);
    setenv(setting.c_str(), (slave_path + options).c_str(), 1);
    static char name[] = "serial_test";
    char* argv[] = {name, nullptr};
    machine_start(1, argv);
    cpu_enable_interrupts();
    state = RunState{};
    state.comm_port = 1;
  }

  void TearDown() override {
    serial_close_all();
    serial_select_block(1);
    for (const char* name : {"SGT_COM1", "SGT_COM2", "SGT_UART_2E8"}) unsetenv(name);
    static char name[] = "serial_test";
    char* argv[] = {name, nullptr};
    machine_start(1, argv);
    close_pair();
  }

  // What reached the caller, letting the machine hand its queue over.
  std::string drain(int rounds = 100) {
    std::string got;
    int quiet = 0;
    for (int i = 0; i < rounds * 10 && quiet < rounds; ++i) {
      machine_idle();
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 2) > 0) {
        char buffer[65536];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
          got.append(buffer, size_t(n));
          quiet = 0;
          continue;
        }
      }
      ++quiet;
    }
    return got;
  }

  void type(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += size_t(n);
    }
  }

  // Idles until the receive buffer has at least n bytes (or a while passed).
  static void idle_for_bytes(int n) {
    for (int i = 0; i < 2000 && serial_waiting() < n; ++i) {
      machine_idle();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int i = 0; i < 20; ++i) machine_idle();
  }

  RunState state;
};

// Every way the open fails leaves the block closed with the code in the error
// word, and the caller then gets nothing at all.
TEST_F(SerialTest, OpenErrorsSendNothing) {
  struct Case {
    const char* name;
    int comm_port;
    int base;
    int irq;
    int error;
  };
  const Case cases[] = {
      {"COM2 not mapped: BIOS base 0", 2, 0, 0, -1},
      {"COM3 without IRQ", 3, 0, 0, -1},
      {"IRQ 8", 1, Com1, 8, -1},
      {"IRQ 9", 1, Com1, 9, -1},
      {"IRQ 16", 1, Com1, 16, -1},
      {"base 0", 1, 0, 4, -1},
      {"no UART at the base", 1, Com2, 3, 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    state.comm_port = static_cast<int16_t>(c.comm_port);
    state.config.port_base_value = static_cast<int16_t>(c.base);
    state.config.port_irq_value = static_cast<int16_t>(c.irq);
    serial_select_block(1);
    serial_open(c.base, c.irq);
    EXPECT_EQ(serial_error(), c.error);
    serial_close();
    open_caller_port(state);
    EXPECT_TRUE(state.caller_port_opened);
    send_to_caller(state, "hello");
    send_line_to_caller(state, "there");
    EXPECT_EQ(serial_send("direct"), 0);
    EXPECT_EQ(serial_error(), 52);
    EXPECT_EQ(drain(20), "");
    TearDown();
  }
}

TEST_F(SerialTest, OpenOfAnOpenBlockOrATakenIrq) {
  start();
  serial_open(Com1, 4);
  EXPECT_EQ(serial_error(), 0);
  serial_open(Com1, 4);
  EXPECT_EQ(serial_error(), 52);
  serial_select_block(2);
  serial_open(Com1, 4);
  EXPECT_EQ(serial_error(), 52);
  serial_select_block(5);
  EXPECT_EQ(serial_error(), -1);
  serial_select_block(1);
  EXPECT_EQ(serial_send("still open"), 1);
  EXPECT_EQ(drain(), "still open");
}

TEST_F(SerialTest, CallerPortOnCom1SendsGatedTexts) {
  start();
  const uint8_t mask_before = port_in(0x21);
  EXPECT_EQ(port_in(Com1 + 4), 0x03);  // the line as the board left it: DTR and RTS up
  const InterruptHandler vector_before = get_vector(0x0C);
  open_caller_port(state);
  EXPECT_EQ(serial_error(), 0);
  EXPECT_EQ(port_in(Com1 + 4), 0x0B);         // DTR, RTS, OUT2
  EXPECT_EQ(port_in(Com1 + 1), 0x01);         // received data only
  EXPECT_EQ(port_in(0x21) & 0x10, 0);         // IRQ 4 unmasked
  EXPECT_EQ(port_in(Com1 + 2) & 0xC0, 0xC0);  // FIFO on
  EXPECT_NE(get_vector(0x0C), vector_before);
  EXPECT_EQ(serial_carrier(), -1);
  send_to_caller(state, "\x1b[1;37;44m\xc9\xcd\xbb");
  send_line_to_caller(state, "Testing DEMO.ZIP");
  EXPECT_EQ(drain(), "\x1b[1;37;44m\xc9\xcd\xbbTesting DEMO.ZIP\r\n");

  close_caller_port(state);
  EXPECT_EQ(port_in(Com1 + 1), 0x00);
  EXPECT_EQ(port_in(Com1 + 4), 0x03);
  EXPECT_EQ(port_in(0x21), mask_before);
  EXPECT_EQ(get_vector(0x0C), vector_before);
  send_to_caller(state, "after close");
  EXPECT_EQ(drain(20), "");
}

TEST_F(SerialTest, Com2FromTheBiosAndAConfiguredBase) {
  start("SGT_COM2");
  state.comm_port = 2;
  open_caller_port(state);
  EXPECT_EQ(serial_error(), 0);
  EXPECT_EQ(port_in(0x21) & 0x08, 0);  // IRQ 3
  send_to_caller(state, "two");
  EXPECT_EQ(drain(), "two");
  TearDown();

  // Base 02E8h (744) and IRQ 5 from the configuration, whatever the port number.
  start("SGT_UART_2E8", ",irq=5");
  state.comm_port = 1;
  state.config.port_base_value = 744;
  state.config.port_irq_value = 5;
  open_caller_port(state);
  EXPECT_EQ(serial_error(), 0);
  EXPECT_EQ(port_in(0x21) & 0x20, 0);
  send_to_caller(state, "2E8");
  EXPECT_EQ(drain(), "2E8");
}

// IRQ 10 is on the slave controller: vector 72h, mask A1h bit 2, and every
// interrupt must be ended on both controllers, or the second burst of input
// would never arrive.
TEST_F(SerialTest, IrqOnTheSlaveControllerDeliversEveryBurst) {
  start("SGT_UART_2E8", ",irq=10");
  const uint8_t master_mask = port_in(0x21);
  const uint8_t slave_mask = port_in(0xA1);
  const InterruptHandler vector_before = get_vector(0x72);
  state.config.port_base_value = 0x2E8;
  state.config.port_irq_value = 10;
  open_caller_port(state);
  ASSERT_EQ(serial_error(), 0);
  EXPECT_NE(get_vector(0x72), vector_before);
  EXPECT_EQ(port_in(0xA1), slave_mask & ~0x04);
  EXPECT_EQ(port_in(0x21), master_mask);
  for (const char* burst : {"first", "second", "third"}) {
    SCOPED_TRACE(burst);
    type(burst);
    idle_for_bytes(int(std::string(burst).size()));
    EXPECT_EQ(serial_read(50), burst);
    port_out(0xA0, 0x0B);  // read the in-service registers: nothing left in service
    port_out(0x20, 0x0B);
    EXPECT_EQ(port_in(0xA0), 0);
    EXPECT_EQ(port_in(0x20), 0);
    port_out(0xA0, 0x0A);
    port_out(0x20, 0x0A);
  }
  close_caller_port(state);
  EXPECT_EQ(port_in(0xA1), slave_mask);
  EXPECT_EQ(get_vector(0x72), vector_before);
}

void other_handler(Registers&) {}

// The close puts back exactly what the open found, whatever that was: the
// UART's interrupt enable, line control and modem control, an IRQ that was
// already unmasked (left unmasked) and another program's vector.
TEST_F(SerialTest, CloseRestoresWhatTheOpenFound) {
  start();
  port_out(Com1 + 1, 0x08);
  port_out(Com1 + 3, 0x1A);
  port_out(Com1 + 4, 0x01);
  port_out(0x21, static_cast<uint8_t>(port_in(0x21) & ~0x10));
  const uint8_t mask_before = port_in(0x21);
  set_vector(0x0C, other_handler);
  serial_open(Com1, 4);
  ASSERT_EQ(serial_error(), 0);
  serial_set_flow("C");
  serial_set_dtr(0);
  serial_close();
  EXPECT_EQ(port_in(Com1 + 1), 0x08);
  EXPECT_EQ(port_in(Com1 + 3), 0x1A);
  EXPECT_EQ(port_in(Com1 + 4), 0x01);
  EXPECT_EQ(port_in(0x21), mask_before);
  EXPECT_EQ(get_vector(0x0C), &other_handler);
  // A second close of the closed block changes nothing and clears the error.
  serial_send("x");
  EXPECT_EQ(serial_error(), 52);
  serial_close();
  EXPECT_EQ(serial_error(), 0);
  EXPECT_EQ(get_vector(0x0C), &other_handler);
}

TEST_F(SerialTest, UartTypeAndFifoRequest) {
  start("SGT_COM1", ",uart=8250");
  serial_open(Com1, 4);
  EXPECT_EQ(serial_uart_type(), 1);
  serial_set_fifo(8);
  EXPECT_EQ(serial_error(), -1);
  TearDown();

  start();
  serial_open(Com1, 4);
  EXPECT_EQ(serial_uart_type(), 3);
  serial_set_fifo(14);
  EXPECT_EQ(serial_error(), 0);
  EXPECT_EQ(port_in(Com1 + 2) & 0xC0, 0xC0);
}

TEST_F(SerialTest, FlowLetters) {
  start();
  serial_set_flow("C");
  EXPECT_EQ(serial_error(), 52);  // not open
  serial_open(Com1, 4);
  for (const char* good : {"none", "CTS", "rts", "XON"}) {
    serial_set_flow(good);
    EXPECT_EQ(serial_error(), 0) << good;
  }
  for (const char* bad : {"", "Q", "1"}) {
    serial_set_flow(bad);
    EXPECT_EQ(serial_error(), -1) << bad;
  }
}

TEST_F(SerialTest, ReadTakesWhatIsWaiting) {
  start();
  serial_open(Com1, 4);
  EXPECT_EQ(serial_read(10), "");
  EXPECT_EQ(serial_error(), 62);
  type("abc");
  idle_for_bytes(3);
  EXPECT_EQ(serial_waiting(), 3);
  EXPECT_EQ(serial_read(10), "abc");
  EXPECT_EQ(serial_waiting(), 0);
}

// A caller flooding the line while nothing reads: the first 512 bytes are
// kept, the rest dropped with the overflow flag set; RTS drops above the
// high-water mark and comes back once the reader is down to the low one.
TEST_F(SerialTest, FloodFillsTheBufferAndNeverBlocks) {
  start();
  open_caller_port(state);
  std::string flood;
  for (int i = 0; i < 3000; ++i) flood += static_cast<char>('A' + i % 26);
  const auto started = std::chrono::steady_clock::now();
  type(flood);
  idle_for_bytes(512);
  for (int i = 0; i < 200; ++i) machine_idle();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(serial_waiting(), 512);
  EXPECT_TRUE(serial_overflow());
  EXPECT_EQ(port_in(Com1 + 4) & 0x02, 0);  // RTS dropped
  EXPECT_EQ(serial_read(500), flood.substr(0, 500));
  EXPECT_EQ(port_in(Com1 + 4) & 0x02, 0x02);
  EXPECT_EQ(serial_read(100), flood.substr(500, 12));
}

// In XON/XOFF mode the same flood makes the driver send XOFF to the caller
// above the high-water mark, and XON once the reader is down to the low one.
TEST_F(SerialTest, FloodInXonXoffModeIsAnsweredWithXoffThenXon) {
  start();
  serial_open(Com1, 4);
  serial_set_flow("X");
  type(std::string(1000, 'f'));
  idle_for_bytes(512);
  EXPECT_EQ(serial_waiting(), 512);
  const std::string stop = drain(20);
  ASSERT_FALSE(stop.empty());
  EXPECT_EQ(stop.find_first_not_of('\x13'), std::string::npos);
  EXPECT_EQ(serial_read(400).size(), 400u);
  EXPECT_EQ(drain(20), "");  // 112 left: still above the low-water mark
  EXPECT_EQ(serial_read(80).size(), 80u);
  EXPECT_EQ(drain(20), "\x11");
}

TEST_F(SerialTest, XoffPausesTheSenderUntilXon) {
  start();
  serial_open(Com1, 4);
  serial_set_flow("X");
  type("\x13");
  for (int i = 0; i < 50; ++i) machine_idle();
  EXPECT_EQ(serial_send("held"), -1);
  EXPECT_EQ(serial_error(), 24);
  EXPECT_EQ(serial_waiting(), 0);  // XOFF is not stored
  type("\x11");
  for (int i = 0; i < 50; ++i) machine_idle();
  EXPECT_EQ(serial_send("held"), 1);
  EXPECT_EQ(drain(), "held");
}

// Only a pausing XOFF and the XON that ends the pause are flow control: any
// other byte also ends a pause and is kept, and an XON while not paused is an
// ordinary byte.
TEST_F(SerialTest, XonXoffBytesOutsideAPauseAreData) {
  start();
  serial_open(Com1, 4);
  serial_set_flow("X");
  type(
      "\x13"
      "a");
  idle_for_bytes(1);
  EXPECT_EQ(serial_send("go"), 1);
  EXPECT_EQ(drain(), "go");
  type(
      "\x11"
      "b");
  idle_for_bytes(3);
  EXPECT_EQ(serial_read(10),
            "a\x11"
            "b");
}

// The time-out counts ticks across midnight, when the counter wraps to 0: a
// character held back just before it still waits its full 90 ticks.
TEST_F(SerialTest, TimeOutRunsItsFullLengthAcrossMidnight) {
  constexpr uint32_t TicksPerDay = 0x1800B0;
  start();
  serial_open(Com1, 4);
  serial_set_flow("X");
  type("\x13");
  for (int i = 0; i < 50; ++i) machine_idle();
  timer_skip_ticks((TicksPerDay - 10 - bios_ticks()) % TicksPerDay);
  const uint32_t before = bios_ticks();
  ASSERT_GT(before, TicksPerDay - 20);
  EXPECT_EQ(serial_send("late"), -1);
  const uint32_t after = bios_ticks();
  EXPECT_LT(after, 1000u);  // past midnight
  EXPECT_GE(after + TicksPerDay - before, 90u);
}

// A caller that stops reading: the character that cannot go out within 90
// ticks ends the send with -1; the next send of a text at least as long goes
// on from that character, a shorter one starts afresh, an empty one changes
// nothing.
TEST_F(SerialTest, TimeOutKeepsTheSendPosition) {
  start();
  serial_open(Com1, 4);
  std::string text;
  for (int i = 0; i < (8 << 20); ++i) text += static_cast<char>('a' + i % 23);
  ASSERT_EQ(serial_send(text), -1);
  EXPECT_EQ(serial_error(), 24);
  std::string got = drain();
  ASSERT_GT(got.size(), 0u);
  ASSERT_LT(got.size(), text.size());
  EXPECT_EQ(serial_send(""), 1);
  std::atomic<bool> done{false};
  std::string rest;
  std::thread reader([&] {
    char buffer[65536];
    while (!done) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) rest.append(buffer, size_t(n));
      }
    }
  });
  const int result = serial_send(text);
  for (int i = 0; i < 100; ++i) machine_idle();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  done = true;
  reader.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(got.size() + rest.size(), text.size());
  EXPECT_TRUE(got + rest == text);
}

TEST_F(SerialTest, HangUpMidSendDoesNotBlock) {
  start();
  open_caller_port(state);
  std::string text(4 << 20, 'h');
  std::thread caller([&] {
    char buffer[4096];
    size_t seen = 0;
    while (seen < 20000) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      seen += size_t(n);
    }
    close(master);
    close(keep_slave);
  });
  const auto started = std::chrono::steady_clock::now();
  send_to_caller(state, text);
  caller.join();
  master = keep_slave = -1;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  for (int i = 0; i < 20; ++i) machine_idle();
  EXPECT_EQ(serial_carrier(), 0);
  send_to_caller(state, "nobody there");
}

// Around a swapped-out run: the IRQ is masked and RTS dropped (CTS/RTS
// flow); what the caller sends meanwhile waits and is taken after resume.
TEST_F(SerialTest, SuspendHoldsTheLineUntilResume) {
  start();
  open_caller_port(state);
  serial_suspend();
  EXPECT_EQ(port_in(0x21) & 0x10, 0x10);
  EXPECT_EQ(port_in(Com1 + 4) & 0x02, 0);
  type("while away");
  for (int i = 0; i < 100; ++i) machine_idle();
  EXPECT_EQ(serial_waiting(), 0);
  serial_resume();
  EXPECT_EQ(port_in(0x21) & 0x10, 0);
  EXPECT_EQ(port_in(Com1 + 4) & 0x0B, 0x0B);
  idle_for_bytes(10);
  EXPECT_EQ(serial_read(20), "while away");
}

class ProbeTest : public SerialTest {
 protected:
  // The caller's terminal: answers the device-status request with `answer`.
  void answer_with(const std::string& answer, int delay_milliseconds) {
    terminal = std::thread([this, answer, delay_milliseconds] {
      std::string seen;
      char buffer[256];
      for (int i = 0; i < 500 && seen.find("\x1b[6n") == std::string::npos; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
          const ssize_t n = read(master, buffer, sizeof buffer);
          if (n > 0) seen.append(buffer, size_t(n));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_milliseconds));
      if (!answer.empty()) (void)!write(master, answer.data(), answer.size());
    });
  }
  void TearDown() override {
    if (terminal.joinable()) terminal.join();
    SerialTest::TearDown();
  }
  std::thread terminal;
};

TEST_F(ProbeTest, AnswerDecidesAnsi) {
  struct Case {
    const char* answer;
    int delay_milliseconds;  // the terminal's time to answer, in real time
    bool ansi;
  };
  // The probe runs with SGT_TIMER=fast: its 24 ticks pass at once, yet a
  // terminal that takes a few tens of milliseconds is still heard.
  const Case cases[] = {
      {"\x1b[12;40R", 0, true},                   // two-digit row and column: R is the eighth character
      {"\x1b[1;1R", 40, true},  {"R[", 0, true},  // both characters anywhere
      {"\x1b[12;40", 0, false}, {"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    start();
    open_caller_port(state);
    answer_with(c.answer, c.delay_milliseconds);
    probe_ansi(state);
    EXPECT_EQ(state.caller_ansi, c.ansi);
    TearDown();
  }
}

// At program end every open block is closed and its vector given back.
InterruptHandler vector_found = nullptr;

// Runs after the machine has ended: the block must be closed and the vector
// back as found.
void report_port_state() {
  serial_carrier();
  const bool restored = serial_error() == 52 && get_vector(0x0C) == vector_found;
  std::fprintf(stderr, "%s\n", restored ? "restored" : "left open");
}

// Runs in the death-test child: opens the port and ends the program with it open.
void end_program_with_port_open() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  setenv("SGT_COM1", ptsname(master), 1);
  setenv("SGT_TIMER", "fast", 1);
  static char name[] = "serial_test";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
  vector_found = get_vector(0x0C);
  std::atexit(report_port_state);
  serial_open(Com1, 4);
  dos_terminate(0);
}

// A UART of a chosen make whose modem and transmitter lines the test drives,
// for what a pty cannot show: CTS dropped, a transmitter that never empties,
// and the older parts the FIFO request must refuse.
constexpr uint16_t ScriptedBase = 0x2A0;  // no emulated device lives here
struct ScriptedUart {
  bool has_scratch = true;
  uint8_t iir = 0x01;        // nothing pending
  uint8_t fifo_bits = 0xC0;  // IIR bits 6-7 while the FIFO control register has bit 0 set
  bool fifo_on = false;
  uint8_t last_fcr = 0;
  int cts_chars = 1 << 30;  // CTS drops once this many characters went out
  bool thre = true;
  std::string sent;
  std::array<uint8_t, 8> registers{};
  uint8_t divisor_low = 0x0C;
} scripted;

uint8_t scripted_read(uint16_t port) {
  const bool dlab = scripted.registers[3] & 0x80;
  switch (port - ScriptedBase) {
    case 0:
      return dlab ? scripted.divisor_low : 0x00;
    case 2:
      return static_cast<uint8_t>(scripted.iir | (scripted.fifo_on ? scripted.fifo_bits : 0));
    case 5:
      return scripted.thre ? 0x60 : 0x00;
    case 6:
      return int(scripted.sent.size()) < scripted.cts_chars ? 0xB0 : 0xA0;  // DCD, DSR, CTS?
    case 7:
      return scripted.has_scratch ? scripted.registers[7] : 0xFF;
    default:
      return scripted.registers[size_t(port - ScriptedBase)];
  }
}

void scripted_write(uint16_t port, uint8_t value) {
  const int reg = port - ScriptedBase;
  const bool dlab = scripted.registers[3] & 0x80;
  if (reg == 0 && dlab) {
    scripted.divisor_low = value;
  } else if (reg == 0) {
    scripted.sent += static_cast<char>(value);
  } else if (reg == 2) {
    scripted.fifo_on = value & 0x01;
    scripted.last_fcr = value;
  } else {
    scripted.registers[size_t(reg)] = value;
  }
}

class ScriptedUartTest : public SerialTest {
 protected:
  void SetUp() override {
    start();
    scripted = ScriptedUart{};
    port_register(ScriptedBase, 8, scripted_read, scripted_write);
  }
  void TearDown() override {
    serial_close_all();
    port_unregister(ScriptedBase, 8);
    SerialTest::TearDown();
  }
};

// The FIFO goes on only on a 16550A; every older or odd part is refused with
// -1 and never gets the FIFO's setting.
TEST_F(ScriptedUartTest, FifoRequestOnEachUartType) {
  struct Case {
    const char* what;
    bool has_scratch;
    uint8_t iir;
    uint8_t fifo_bits;
    int type;
  };
  const Case cases[] = {
      {"8250 without scratch register", false, 0x01, 0x00, 0},
      {"8250 with scratch register, no FIFO", true, 0x01, 0x00, 1},
      {"16550 with an unusable FIFO", true, 0x01, 0x80, 2},
      {"identification bits 4-5 set", true, 0x31, 0xC0, -1},
      {"16550A", true, 0x01, 0xC0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scripted = ScriptedUart{};
    scripted.has_scratch = c.has_scratch;
    scripted.iir = c.iir;
    scripted.fifo_bits = c.fifo_bits;
    serial_open(ScriptedBase, 5);
    ASSERT_EQ(serial_error(), 0);
    EXPECT_EQ(serial_uart_type(), c.type);
    scripted.last_fcr = 0xEE;
    serial_set_fifo(8);
    if (c.type == 3) {
      EXPECT_EQ(serial_error(), 0);
      EXPECT_EQ(scripted.last_fcr, 0x81);
    } else {
      EXPECT_EQ(serial_error(), -1);
      EXPECT_NE(scripted.last_fcr, 0x81);
      if (c.type == 2) {
        EXPECT_FALSE(scripted.fifo_on);  // the test switched it off again
      }
    }
    serial_close();
  }
  // The level's two top bits of level x 16 pick the trigger.
  serial_open(ScriptedBase, 5);
  for (const auto& [level, fcr] : {std::pair{1, 0x01}, {4, 0x41}, {8, 0x81}, {14, 0xC1}, {16, 0x01}}) {
    serial_set_fifo(level);
    EXPECT_EQ(scripted.last_fcr, fcr) << "level " << level;
  }
}

// CTS/RTS flow: a caller holding CTS low stops the text after 90 ticks with
// error 24; the next text of at least that length continues at the held
// character. Without flow control CTS is not waited for.
TEST_F(ScriptedUartTest, CtsHeldLowTimesOutAndTheNextTextContinues) {
  serial_open(ScriptedBase, 5);
  serial_set_flow("CTS");
  scripted.cts_chars = 3;
  const uint32_t before = bios_ticks();
  EXPECT_EQ(serial_send("abcdef"), -1);
  EXPECT_EQ(serial_error(), 24);
  const uint32_t waited = bios_ticks() - before;
  EXPECT_GE(waited, 90u);
  EXPECT_LT(waited, 100u);
  EXPECT_EQ(scripted.sent, "abc");
  scripted.cts_chars = 1 << 30;
  EXPECT_EQ(serial_send("ABCDEFGH"), 1);
  EXPECT_EQ(scripted.sent, "abcDEFGH");

  scripted.sent.clear();
  scripted.cts_chars = 0;
  serial_set_flow("N");
  EXPECT_EQ(serial_send("free"), 1);
  EXPECT_EQ(scripted.sent, "free");
}

// A transmitter that never empties: the same 90-tick limit, in every mode.
TEST_F(ScriptedUartTest, TransmitterThatNeverEmptiesTimesOut) {
  serial_open(ScriptedBase, 5);
  scripted.thre = false;
  for (const char* mode : {"N", "C", "X"}) {
    SCOPED_TRACE(mode);
    serial_set_flow(mode);
    const uint32_t before = bios_ticks();
    EXPECT_EQ(serial_send("stuck"), -1);
    EXPECT_EQ(serial_error(), 24);
    EXPECT_GE(bios_ticks() - before, 90u);
    EXPECT_EQ(scripted.sent, "");
  }
}

TEST(SerialExit, ProgramEndClosesTheOpenPort) {
  EXPECT_EXIT(end_program_with_port_open(), ::testing::ExitedWithCode(0), "restored");
}

}  // namespace
