// PCBoard's caller data: pcboard.sys and SRCONFIG in the node directory, and
// the fixed values of a local run. Whether the caller's port is opened is seen
// at the ports themselves: a recording UART stands at the BIOS's COM1 base.
#include "tester/pipeline/caller_data.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bios_data.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "tester/callerio/serial.h"
#include "tests/pipeline/test_machine.h"

namespace {

// A UART that answers like an idle 8250 with a modem on line (transmitter
// empty, CTS and carrier present), counts every access and keeps what the
// program sends.
constexpr uint16_t FakeUartBase = 0x2A0;  // no emulated device lives here
struct FakeUart {
  int accesses = 0;
  std::string sent;
  std::array<uint8_t, 8> registers{};
  uint8_t divisor_low = 0;
} uart;

bool divisor_latch() { return (uart.registers[3] & 0x80) != 0; }

uint8_t fake_uart_read(uint16_t port) {
  ++uart.accesses;
  switch (port - FakeUartBase) {
    case 0:
      return divisor_latch() ? uart.divisor_low : 0x00;
    case 2:
      return 0x01;  // no interrupt pending, no FIFO
    case 5:
      return 0x60;  // transmitter holding register and shift register empty
    case 6:
      return 0xB0;  // DCD, DSR, CTS
    default:
      return uart.registers[port - FakeUartBase];
  }
}

void fake_uart_write(uint16_t port, uint8_t value) {
  ++uart.accesses;
  const int reg = port - FakeUartBase;
  if (reg == 0 && divisor_latch())
    uart.divisor_low = value;
  else if (reg == 0)
    uart.sent += static_cast<char>(value);
  else
    uart.registers[reg] = value;
}

// A pcboard.sys record of 145 blanks with the fields given.
struct NodeRecord {
  char colour = 'Y';
  std::string connect = "38400";
  std::string first_name = "JOHN";
  std::string full_name = "JOHN PUBLIC";
  char com_port = '1';
  char ansi = 1;

  std::string bytes() const {
    std::string record(145, ' ');
    record[11] = colour;
    record.replace(18, connect.size(), connect);
    record.replace(25, first_name.size(), first_name);
    record.replace(84, full_name.size(), full_name);
    record[125] = com_port;
    record[128] = ansi;
    return record;
  }
};

std::string srconfig_with_line_32(const std::string& line, const std::string& ending = "\r\n") {
  std::string text;
  for (int i = 1; i <= 31; ++i) text += "LINE " + std::to_string(i) + "\r\n";
  return text + line + ending;
}

class CallerData : public ::testing::Test {
 protected:
  void SetUp() override {
    node_ = test_drive_c() / "NODE";
    std::filesystem::remove_all(node_);
    std::filesystem::create_directories(node_);
    saved_com1_ = real_read_word(BiosDataSegment, BdaComBases);
    real_write_word(BiosDataSegment, BdaComBases, FakeUartBase);
    port_register(FakeUartBase, 8, fake_uart_read, fake_uart_write);
    uart = FakeUart{};
    state_.config.node_dir = "C:\\NODE";
  }
  void TearDown() override {
    close_caller_port(state_);
    port_unregister(FakeUartBase, 8);
    real_write_word(BiosDataSegment, BdaComBases, saved_com1_);
  }

  // A fresh node directory, UART and run state for the next case of a table.
  void next_case() {
    TearDown();
    SetUp();
    state_ = RunState{};
    state_.config.node_dir = "C:\\NODE";
  }

  void write_node_file(const std::string& name, const std::string& bytes) {
    write_c_file("NODE/" + name, bytes);
  }

  std::filesystem::path node_;
  uint16_t saved_com1_ = 0;
  RunState state_;
};

TEST_F(CallerData, NodeRecordFieldsAndWhetherThePortOpens) {
  struct Case {
    const char* what;
    std::string record;
    bool local_mode;
    std::string caller_name;
    std::string first_name;
    bool colour;
    bool ansi;
    int comm_port;
    bool port_used;
  };
  NodeRecord remote;
  NodeRecord two_blanks = remote;
  two_blanks.full_name = "JOHN  MCDONALD-SMITH";
  NodeRecord local = remote;
  local.connect = "Local";
  local.colour = 'N';
  NodeRecord upper_local = remote;
  upper_local.connect = "LOCAL";
  NodeRecord lower_y = remote;
  lower_y.colour = 'y';
  NodeRecord digit_name = remote;
  digit_name.full_name = "1JOHN PUBLIC";
  NodeRecord lower_name = remote;
  lower_name.full_name = "john public";
  NodeRecord nobody = remote;
  nobody.full_name = "";
  NodeRecord accented = remote;
  accented.full_name =
      "\x8E"
      "RNI";  // Ä: upper case, but not A-Z
  NodeRecord com2 = remote;
  com2.com_port = '2';
  NodeRecord letter_port = remote;
  letter_port.com_port = 'X';

  const std::vector<Case> cases = {
      {"remote caller on COM1", remote.bytes(), false, "John Public", "JOHN", true, true, 1, true},
      {"two blanks between words", two_blanks.bytes(), false, "John  Mcdonald-smith", "JOHN", true, true, 1,
       true},
      {"Local connect", local.bytes(), true, "John Public", "JOHN", false, true, 1, false},
      {"LOCAL is not Local", upper_local.bytes(), false, "John Public", "JOHN", true, true, 1, true},
      {"colour only for Y", lower_y.bytes(), false, "John Public", "JOHN", false, true, 1, true},
      {"name starting with a digit", digit_name.bytes(), true, "", "JOHN", true, false, 0, false},
      {"name starting lower case", lower_name.bytes(), true, "", "JOHN", true, false, 0, false},
      {"nobody logged in", nobody.bytes(), true, "", "JOHN", true, false, 0, false},
      {"name starting outside A-Z", accented.bytes(), true, "", "JOHN", true, false, 0, false},
      // COM2 takes the BIOS's second base, which is 0 here: the open fails
      // before it reaches any UART.
      {"COM2 without a second port", com2.bytes(), false, "John Public", "JOHN", true, true, 2, false},
      {"port not a digit", letter_port.bytes(), false, "John Public", "JOHN", true, true, 0, false},
      // Short files read as blank-padded: the ANSI byte is then a blank (not 0).
      {"record cut after the name", remote.bytes().substr(0, 100), false, "John Public", "JOHN", true, true,
       0, false},
      {"record cut inside the first name", remote.bytes().substr(0, 27), true, "", "JO", true, false, 0,
       false},
      {"empty file", "", true, "", "", false, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_node_file("PCBOARD.SYS", c.record);
    read_caller_data(state_);
    EXPECT_EQ(state_.local_mode, c.local_mode);
    EXPECT_EQ(state_.caller_name, c.caller_name);
    EXPECT_EQ(state_.caller_first_name, c.first_name);
    EXPECT_EQ(state_.caller_colour, c.colour);
    EXPECT_EQ(state_.caller_ansi, c.ansi);
    EXPECT_EQ(state_.comm_port, c.comm_port);
    EXPECT_EQ(uart.accesses > 0, c.port_used) << uart.accesses << " accesses";
    next_case();
  }
}

TEST_F(CallerData, ConnectTextLosesItsTrailingBlanks) {
  NodeRecord record;
  record.connect = "2400";
  write_node_file("pcboard.sys", record.bytes());
  read_caller_data(state_);
  EXPECT_EQ(state_.connect_text, "2400");
}

TEST_F(CallerData, ColourStringsFollowTheColourByte) {
  NodeRecord record;
  write_node_file("pcboard.sys", record.bytes());
  read_caller_data(state_);
  EXPECT_EQ(state_.normal_colour, "\x1b[0;30;47m");
  EXPECT_EQ(state_.failure_colour, "\x1b[0;31;47m");

  next_case();
  record.colour = 'N';
  write_node_file("pcboard.sys", record.bytes());
  read_caller_data(state_);
  EXPECT_EQ(state_.normal_colour, "\x1b[0;37;40m");
  EXPECT_EQ(state_.failure_colour, "\x1b[0;37;40m");
}

TEST_F(CallerData, AnsiProbeOnlyWhenTheRecordDoesNotSayAnsi) {
  NodeRecord record;
  write_node_file("pcboard.sys", record.bytes());
  read_caller_data(state_);
  EXPECT_EQ(uart.sent.find("\x1b[6n"), std::string::npos);

  next_case();
  record.ansi = 0;
  write_node_file("pcboard.sys", record.bytes());
  read_caller_data(state_);
  EXPECT_NE(uart.sent.find("\x1b[6n"), std::string::npos) << "sent: " << uart.sent;
  EXPECT_FALSE(state_.caller_ansi);  // the fake terminal never answers
}

TEST_F(CallerData, MissingNodeRecordLeavesEverythingAtItsStart) {
  write_node_file("SRCONFIG", srconfig_with_line_32("1"));
  read_caller_data(state_);
  EXPECT_FALSE(state_.local_mode);
  EXPECT_FALSE(state_.caller_ansi);
  EXPECT_FALSE(state_.caller_colour);
  EXPECT_FALSE(state_.uploaded_by_flag);
  EXPECT_EQ(state_.caller_name, "");
  EXPECT_EQ(state_.connect_text, "");
  EXPECT_EQ(state_.normal_colour, "");
  EXPECT_EQ(uart.accesses, 0);
}

TEST_F(CallerData, Srconfig32ndLineSetsUploadedBy) {
  struct Case {
    const char* what;
    std::string srconfig;  // empty: no file
    bool flag;
  };
  std::string thirty_one;
  std::string unix_lines, mac_lines;
  for (int i = 1; i <= 31; ++i) {
    thirty_one += "1\r\n";
    unix_lines += "0\n";
    mac_lines += "0\r";
  }
  const std::vector<Case> cases = {
      {"32nd line 1", srconfig_with_line_32("1"), true},
      {"32nd line 0", srconfig_with_line_32("0"), false},
      {"32nd line with blanks and a sign", srconfig_with_line_32("  -2 TEXT"), true},
      {"32nd line not a number", srconfig_with_line_32("YES"), false},
      {"32nd line without its line end", srconfig_with_line_32("1", ""), true},
      {"only 31 lines", thirty_one, false},
      {"1 on the 33rd line", srconfig_with_line_32("0") + "1\r\n", false},
      {"line feeds alone do not end lines", unix_lines + "1\n", false},
      {"carriage returns alone end lines", mac_lines + "1\r", true},
      // The number is read from the whole line, however long.
      {"300 blanks before the 1", srconfig_with_line_32(std::string(300, ' ') + "1"), true},
      {"70 zeros before the 1", srconfig_with_line_32(std::string(70, '0') + "1"), true},
      {"a 100,000-character line of zeros", srconfig_with_line_32(std::string(100000, '0')), false},
      {"no file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_node_file("PCBOARD.SYS", NodeRecord{}.bytes());
    if (!c.srconfig.empty()) write_node_file("SRCONFIG", c.srconfig);
    read_caller_data(state_);
    EXPECT_EQ(state_.uploaded_by_flag, c.flag);
    next_case();
  }
}

TEST_F(CallerData, SrconfigIsReadForALocalCallerButNotWithoutOne) {
  NodeRecord local;
  local.connect = "Local";
  write_node_file("PCBOARD.SYS", local.bytes());
  write_node_file("SRCONFIG", srconfig_with_line_32("1"));
  read_caller_data(state_);
  EXPECT_TRUE(state_.uploaded_by_flag);

  next_case();
  NodeRecord nobody;
  nobody.full_name = "";
  write_node_file("PCBOARD.SYS", nobody.bytes());
  read_caller_data(state_);
  EXPECT_FALSE(state_.uploaded_by_flag);
}

TEST_F(CallerData, LocalRunHasTheFixedSysopWhateverTheNodeRecordSays) {
  NodeRecord record;
  record.colour = 'N';
  record.ansi = 0;
  write_node_file("PCBOARD.SYS", record.bytes());
  write_node_file("SRCONFIG", srconfig_with_line_32("1"));
  set_local_caller(state_);
  EXPECT_TRUE(state_.local_mode);
  EXPECT_EQ(state_.connect_text, "Local");
  EXPECT_EQ(state_.caller_name, "The Sysop");
  EXPECT_EQ(state_.caller_first_name, "Sysop");
  EXPECT_TRUE(state_.caller_colour);
  EXPECT_TRUE(state_.caller_ansi);
  EXPECT_FALSE(state_.uploaded_by_flag);
  EXPECT_EQ(state_.comm_port, 0);
  EXPECT_EQ(state_.normal_colour, "\x1b[0;30;47m");
  EXPECT_EQ(uart.accesses, 0);
}

}  // namespace
