// The UARTs and the interrupt controllers, driven only through their ports,
// with a pty pair as the line: the test holds the master (the caller's side),
// the platform opens the slave as SGT_COM1.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "platform/bios_data.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/uart_registers.h"
#include "tests/support/nasm_constants.h"
#include "tests/support/pty_line.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t Thr = Com1 + 0, Ier = Com1 + 1, Iir = Com1 + 2, Lcr = Com1 + 3, Mcr = Com1 + 4,
                   Lsr = Com1 + 5, Msr = Com1 + 6, Scr = Com1 + 7;
constexpr uint8_t Irq4Vector = 0x0C;

int interrupts_taken = 0;
bool end_interrupt = true;
void count_interrupt(Registers&) {
  ++interrupts_taken;
  // Drain the receiver as a driver does, then end the interrupt.
  while (port_in(Lsr) & 0x01) port_in(Thr);
  if (end_interrupt) port_out(0x20, 0x20);
}

// A pty pair whose slave is the line of the UART at 3F8h (and, with a suffix,
// SGT_COM1's options).
class UartTest : public ::testing::Test, protected PtyLine {
 protected:
  void start(const std::string& options = "") {
    ASSERT_NO_FATAL_FAILURE(open_pair());
    setenv("SGT_TIMER", "fast", 1);
    setenv("SGT_COM1", (slave_path + options).c_str(), 1);
    for (const char* name : {"SGT_COM2", "SGT_COM3", "SGT_COM4", "SGT_UART_2E8", "SGT_UART_280"})
      unsetenv(name);
    static char name[] = "uart_test";
    char* argv[] = {name, nullptr};
    machine_start(1, argv);
    interrupts_taken = 0;
    end_interrupt = true;
    set_vector(Irq4Vector, nullptr);
    cpu_enable_interrupts();
  }

  void TearDown() override {
    set_vector(Irq4Vector, nullptr);
    unsetenv("SGT_COM1");
    static char name[] = "uart_test";
    char* argv[] = {name, nullptr};
    machine_start(1, argv);  // releases the line
    close_pair();
  }

  // Lets the machine run (waits are touch points) until the condition holds.
  static bool idle_until(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {
      if (condition()) return true;
      machine_idle();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return condition();
  }

  // A little time at the machine's waits, for what the pty has in flight.
  static void settle() {
    for (int i = 0; i < 50; ++i) {
      machine_idle();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  std::string read_master(size_t wanted) {
    std::string got;
    for (int i = 0; i < 400 && got.size() < wanted; ++i) {
      machine_idle();
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, size_t(n));
      }
    }
    return got;
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  void enable_receive_interrupt() {
    set_vector(Irq4Vector, count_interrupt);
    port_out(Mcr, 0x0B);                                          // DTR, RTS, OUT2
    port_out(Ier, 0x01);                                          // received data
    port_out(0x21, static_cast<uint8_t>(port_in(0x21) & ~0x10));  // unmask IRQ 4
  }
};

TEST_F(UartTest, RegistersAnswerAtTheMappedBaseOnly) {
  start();
  port_out(Scr, 0x5A);
  EXPECT_EQ(port_in(Scr), 0x5A);
  port_out(Lcr, 0x83);  // DLAB
  port_out(Thr, 0x30);
  port_out(Ier, 0x00);
  EXPECT_EQ(port_in(Thr), 0x30);
  EXPECT_EQ(port_in(Ier), 0x00);
  port_out(Lcr, 0x03);
  EXPECT_EQ(port_in(Lcr), 0x03);
  EXPECT_NE(port_in(Thr), 0x30);  // the data register is not the latch
  // Nothing at COM2's base: an empty bus.
  EXPECT_EQ(port_in(0x2F8 + 7), 0xFF);
  port_out(0x2F8 + 7, 0x12);
  EXPECT_EQ(port_in(0x2F8 + 7), 0xFF);
  // The BIOS lists COM1 only, each port in its own slot.
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaComBases), Com1);
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaComBases + 2), 0);
}

TEST_F(UartTest, TransmittedBytesReachTheLine) {
  start();
  const std::string text = "\x1b[2JHello, caller\r\n\xc9\xcd\xbb";
  for (char c : text) {
    while (!(port_in(Lsr) & 0x20)) machine_idle();
    port_out(Thr, static_cast<uint8_t>(c));
  }
  // Queued, not yet handed over: holding register empty, transmitter not.
  EXPECT_EQ(port_in(Lsr) & 0x60, 0x20);
  EXPECT_EQ(read_master(text.size()), text);
  EXPECT_EQ(port_in(Lsr) & 0x60, 0x60);
}

TEST_F(UartTest, ReceivedBytesEnterTheReceiveRegister) {
  start();
  type("AB\x13");
  ASSERT_TRUE(idle_until([] { return (port_in(Lsr) & 0x01) != 0; }));
  settle();  // let all three arrive
  EXPECT_EQ(port_in(Thr), 'A');
  EXPECT_EQ(port_in(Thr), 'B');
  EXPECT_EQ(port_in(Lsr) & 0x01, 0x01);
  EXPECT_EQ(port_in(Thr), 0x13);
  EXPECT_EQ(port_in(Lsr) & 0x01, 0x00);
}

// The identification register as a 16550A and an 8250 give it, which is what
// a driver's UART type test reads.
TEST_F(UartTest, FifoAndIdentificationByUartType) {
  struct Case {
    const char* options;
    uint8_t idle_iir;       // no interrupt pending, after FCR 81h
    uint8_t three_bytes;    // IER 01h, three bytes waiting
    uint8_t after_fcr_off;  // FCR 00h
  };
  const Case cases[] = {
      {"", 0xC1, 0xCC, 0x01},            // 16550A: FIFOs on, character time-out below the trigger
      {",uart=8250", 0x01, 0x04, 0x01},  // 8250: no FIFO, FCR ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    start(c.options);
    port_out(Iir, 0x81);  // FIFO on, trigger 8
    EXPECT_EQ(port_in(Iir), c.idle_iir);
    type("xyz");
    ASSERT_TRUE(idle_until([] { return (port_in(Lsr) & 0x01) != 0; }));
    settle();
    port_out(Ier, 0x01);
    EXPECT_EQ(port_in(Iir), c.three_bytes);
    port_out(Ier, 0x00);
    port_out(Iir, 0x00);
    EXPECT_EQ(port_in(Iir), c.after_fcr_off);
    TearDown();
    master = keep_slave = -1;
  }
}

TEST_F(UartTest, FifoReportsDataAvailableAtTheTriggerLevel) {
  start();
  port_out(Iir, 0x81);
  type("12345678");
  settle();
  port_out(Ier, 0x01);
  EXPECT_EQ(port_in(Iir), 0xC4);
  port_in(Thr);
  EXPECT_EQ(port_in(Iir), 0xCC);  // seven left: below the trigger
}

TEST_F(UartTest, ReceiveInterruptReachesTheIrqVector) {
  start();
  enable_receive_interrupt();
  type("hello");
  ASSERT_TRUE(idle_until([] { return interrupts_taken > 0; }));
  settle();
  EXPECT_EQ(interrupts_taken, 1);  // the handler drained everything at once
  EXPECT_EQ(port_in(Lsr) & 0x01, 0);
  type("again");
  ASSERT_TRUE(idle_until([] { return interrupts_taken > 1; }));
}

// Each condition that holds the interrupt back, and what lets it through.
TEST_F(UartTest, ReceiveInterruptNeedsIerOut2MaskAndInterruptFlag) {
  struct Case {
    const char* name;
    std::function<void()> hold_back;
    std::function<void()> let_through;
  };
  const Case cases[] = {
      {"IER", [] { port_out(Ier, 0x00); }, [] { port_out(Ier, 0x01); }},
      {"OUT2", [] { port_out(Mcr, 0x03); }, [] { port_out(Mcr, 0x0B); }},
      {"mask", [] { port_out(0x21, port_in(0x21) | 0x10); }, [] { port_out(0x21, port_in(0x21) & ~0x10); }},
      {"CLI", [] { cpu_disable_interrupts(); }, [] { cpu_enable_interrupts(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    enable_receive_interrupt();
    c.hold_back();
    type("x");
    idle_until([] { return (port_in(Lsr) & 0x01) != 0; });
    for (int i = 0; i < 50; ++i) machine_idle();
    EXPECT_EQ(interrupts_taken, 0);
    c.let_through();
    EXPECT_TRUE(idle_until([] { return interrupts_taken == 1; }));
    TearDown();
    master = keep_slave = -1;
  }
}

TEST_F(UartTest, InterruptInServiceHoldsTheNextOneUntilEndOfInterrupt) {
  start();
  end_interrupt = false;
  enable_receive_interrupt();
  type("1");
  ASSERT_TRUE(idle_until([] { return interrupts_taken == 1; }));
  port_out(0x20, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(port_in(0x20), 0x10);
  type("2");
  idle_until([] { return (port_in(Lsr) & 0x01) != 0; });
  for (int i = 0; i < 50; ++i) machine_idle();
  EXPECT_EQ(interrupts_taken, 1);
  port_out(0x20, 0x20);  // EOI
  EXPECT_EQ(port_in(0x20), 0x00);
  EXPECT_TRUE(idle_until([] { return interrupts_taken == 2; }));
}

// The transmitter-empty interrupt: raised when enabled with the holding
// register empty, cleared by reading the identification that reports it.
TEST_F(UartTest, TransmitterEmptyInterrupt) {
  start();
  port_out(Mcr, 0x08);
  port_out(Ier, 0x02);
  EXPECT_EQ(port_in(Iir), 0x02);
  EXPECT_EQ(port_in(Iir), 0x01);
  port_out(Thr, 'a');
  EXPECT_EQ(port_in(Iir), 0x02);
  port_out(Ier, 0x00);
  EXPECT_EQ(port_in(Iir), 0x01);
}

TEST_F(UartTest, InterruptControllerMasks) {
  start();
  EXPECT_EQ(port_in(0x21), 0xB8);  // as the BIOS leaves it: COM1 and COM2 masked
  port_out(0x21, 0xA5);
  port_out(0xA1, 0x5A);
  EXPECT_EQ(port_in(0x21), 0xA5);
  EXPECT_EQ(port_in(0xA1), 0x5A);
}

TEST_F(UartTest, HangUpDropsCarrierAndNeverBlocks) {
  start();
  EXPECT_EQ(port_in(Msr) & 0xB0, 0xB0);  // CTS, DSR, DCD
  close(master);
  master = -1;
  close(keep_slave);
  keep_slave = -1;
  ASSERT_TRUE(idle_until([] { return (port_in(Msr) & 0x80) == 0; }));
  // Carrier lost: CTS stays, as a modem keeps it; the change is reported once.
  EXPECT_EQ(port_in(Msr) & 0x10, 0x10);
  EXPECT_EQ(port_in(Msr) & 0x08, 0x00);
  const auto start_time = std::chrono::steady_clock::now();
  for (int i = 0; i < 100000; ++i) {
    ASSERT_NE(port_in(Lsr) & 0x20, 0);
    port_out(Thr, 'x');
  }
  machine_idle();
  EXPECT_LT(std::chrono::steady_clock::now() - start_time, std::chrono::seconds(5));
}

// A caller that stops reading: the holding register stops reading empty once
// the line has taken all it can, and comes back when the caller reads again.
TEST_F(UartTest, TransmitterStaysBusyWhileTheLineIsFull) {
  start();
  size_t written = 0;
  while (written < (64u << 20) && (port_in(Lsr) & 0x20)) {
    port_out(Thr, 'z');
    ++written;
  }
  ASSERT_EQ(port_in(Lsr) & 0x20, 0);
  EXPECT_EQ(port_in(Lsr) & 0x40, 0);
  std::string got;
  char buffer[65536];
  while (got.size() < written) {
    machine_idle();
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, size_t(n));
  }
  EXPECT_EQ(got.size(), written);
  EXPECT_EQ(port_in(Lsr) & 0x60, 0x60);
}

// What was sent last before the program ends still reaches the caller.
TEST_F(UartTest, ProgramEndHandsTheQueueOver) {
  start();
  const std::string goodbye = "\x1b[19;1H\x1b[J Thank you for the upload!\r\n";
  EXPECT_EXIT(
      {
        for (char c : goodbye) port_out(Thr, static_cast<uint8_t>(c));
        dos_terminate(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string got;
  char buffer[256];
  for (int i = 0; i < 100 && got.size() < goodbye.size(); ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, size_t(n));
    }
  }
  EXPECT_EQ(got, goodbye);
}

TEST_F(UartTest, OtherBasesFromSgtUart) {
  start();
  setenv("SGT_UART_2E8", (slave_path + ",irq=5").c_str(), 1);
  setenv("SGT_UART_280", (slave_path).c_str(), 1);  // no IRQ: not mapped
  static char name[] = "uart_test";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
  port_out(0x2E8 + 7, 0x42);
  EXPECT_EQ(port_in(0x2E8 + 7), 0x42);
  EXPECT_EQ(port_in(0x280 + 7), 0xFF);
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaComBases + 6), 0x2E8);  // a standard base: COM4's slot
  unsetenv("SGT_UART_2E8");
  unsetenv("SGT_UART_280");
}

}  // namespace

// Channel options: the caller's screen in UTF-8, and a telnet line.
TEST_F(UartTest, ChannelOptionsEncodeWhatIsSentAndStripWhatArrives) {
  using namespace std::string_literals;
  struct Case {
    const char* options;
    std::string greeting;  // what the line says at open
    std::string sent;      // the bytes the driver writes
    std::string line;      // what the caller gets
    std::string typed;     // what the caller's client sends
    std::string received;  // what the driver reads
  };
  const std::string ask = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00"s;
  const Case cases[] = {
      {"", "", "\xc4\xff", "\xc4\xff", "\x1b[1;1R", "\x1b[1;1R"},
      {",utf8", "", "\xc4\xff\x1b[0m", "\xe2\x94\x80\xc2\xa0\x1b[0m", "x\xff", "x\xff"},
      {",telnet", ask,
       "A\xff"
       "B",
       "A\xff\xff"
       "B",
       // Option replies, a subnegotiation (terminal type), IAC IAC, CR NUL.
       "\xff\xfd\x01\x1b[\xff\xfa\x18\x00VT100\xff\xf0"
       "12;40R\xff\xff\r\0x"s,
       "\x1b[12;40R\xff\rx"},
      {",utf8,telnet", ask, "\xc4\xff", "\xe2\x94\x80\xc2\xa0", "\xff\xfe\x22ok", "ok"},
      // The UART's options and the line's mixed, in either order.
      {",uart=8250,utf8", "", "\xc4", "\xe2\x94\x80", "x", "x"},
      {",irq=4,telnet", ask, "A", "A", "\xff\xfd\x01ok", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    start(c.options);
    EXPECT_EQ(read_master(c.greeting.size()), c.greeting);
    for (char ch : c.sent) {
      while (!(port_in(Lsr) & 0x20)) machine_idle();
      port_out(Thr, static_cast<uint8_t>(ch));
    }
    EXPECT_EQ(read_master(c.line.size()), c.line);
    type(c.typed);
    std::string got;
    for (int i = 0; i < 2000 && got.size() < c.received.size(); ++i) {
      machine_idle();
      if (port_in(Lsr) & 0x01) got.push_back(static_cast<char>(port_in(Thr)));
    }
    settle();
    while (port_in(Lsr) & 0x01) got.push_back(static_cast<char>(port_in(Thr)));
    EXPECT_EQ(got, c.received);
    TearDown();
  }
}

// SIFTGATE.COM drives the caller's real UART with the names of
// dos_side/uart.inc: each is the emulated UART's register or bit, and the
// file holds no name this list does not give.
TEST(UartInclude, HoldsTheRegistersAndBitsOfTheEmulatedUart) {
  const std::map<std::string, NasmValue> expected = {
      {"UART_RBR", long(RegData)},
      {"UART_THR", long(RegData)},
      {"UART_DLL", long(RegData)},
      {"UART_IER", long(RegInterruptEnable)},
      {"UART_DLM", long(RegInterruptEnable)},
      {"UART_LCR", long(RegLineControl)},
      {"UART_MCR", long(RegModemControl)},
      {"UART_LSR", long(RegLineStatus)},
      {"UART_MSR", long(RegModemStatus)},
      {"LCR_8N1", long(LcrEightDataBits)},
      {"LCR_DLAB", long(LcrDivisorLatchAccess)},
      {"MCR_DTR", long(McrDtr)},
      {"MCR_RTS", long(McrRts)},
      {"MCR_OUT2", long(McrOut2)},
      {"LSR_DATA_READY", long(LsrDataReady)},
      {"LSR_THRE", long(LsrTransmitterHoldingEmpty)},
      {"LSR_TEMT", long(LsrTransmitterEmpty)},
      {"MSR_DSR", long(MsrDsr)},
      {"MSR_DCD", long(MsrDcd)},
  };
  expect_nasm_constants(SGT_SOURCE_DIR "/dos_side/uart.inc", expected, "register or bit");
}
