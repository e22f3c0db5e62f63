// The BIOS keyboard through interrupt 16h and the type-ahead buffer in the
// BIOS data area, with key sequences as a host terminal sends them.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/bios_data.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace {

void start_machine() {
  unsetenv("SGT_SCREEN_DUMP");
  static char name[] = "keyboard_test";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
}

Registers int16(uint16_t ax, uint16_t cx = 0) {
  Registers regs;
  regs.ax = ax;
  regs.cx = cx;
  call_interrupt(0x16, regs);
  return regs;
}

bool key_waiting() { return (int16(0x0100).flags & ZeroFlag) == 0; }

// Every key waiting, as AH:AL words.
std::vector<uint16_t> drain() {
  std::vector<uint16_t> keys;
  while (key_waiting()) keys.push_back(int16(0x0000).ax);
  return keys;
}

}  // namespace

TEST(Keyboard, TypeAheadIsAFifoInTheBiosDataArea) {
  start_machine();
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaKeyboardHead), BdaKeyboardBuffer);
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaKeyboardTail), BdaKeyboardBuffer);
  EXPECT_FALSE(key_waiting());
  EXPECT_EQ(reg_low(int16(0x0500, 0x1E61).ax), 0);
  EXPECT_EQ(reg_low(int16(0x0500, 0x3B00).ax), 0);
  // The key is in the buffer's first word; the tail moved on by one slot.
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaKeyboardBuffer), 0x1E61);
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaKeyboardTail), BdaKeyboardBuffer + 4);
  // Check shows the key without taking it.
  EXPECT_EQ(int16(0x0100).ax, 0x1E61);
  EXPECT_EQ(int16(0x0100).ax, 0x1E61);
  EXPECT_EQ(int16(0x0000).ax, 0x1E61);
  EXPECT_EQ(int16(0x1000).ax, 0x3B00);
  EXPECT_FALSE(key_waiting());
}

TEST(Keyboard, FifteenKeysFitAndTheBufferWrapsAround) {
  start_machine();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 15; ++i) EXPECT_EQ(reg_low(int16(0x0500, uint16_t(0x0200 + i)).ax), 0);
    EXPECT_EQ(reg_low(int16(0x0500, 0x0299).ax), 1);  // full
    std::vector<uint16_t> keys = drain();
    ASSERT_EQ(keys.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(keys[size_t(i)], 0x0200 + i);
    // Leave the head somewhere else for the next round.
    int16(0x0500, 0x0101);
    int16(0x0000);
  }
}

TEST(Keyboard, ProgramsMayEmptyTheBufferThroughTheDataArea) {
  start_machine();
  int16(0x0500, 0x1E61);
  real_write_word(BiosDataSegment, BdaKeyboardHead, real_read_word(BiosDataSegment, BdaKeyboardTail));
  EXPECT_FALSE(key_waiting());
}

struct SequenceCase {
  const char* name;
  std::string bytes;
  std::vector<uint16_t> keys;
};

class HostSequenceTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(HostSequenceTest, BecomesPcKeys) {
  start_machine();
  keyboard_host_input(GetParam().bytes);
  EXPECT_EQ(drain(), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, HostSequenceTest,
    testing::Values(
        SequenceCase{"Letters", "aZ 1!", {0x1E61, 0x2C5A, 0x3920, 0x0231, 0x0221}},
        SequenceCase{"EnterTabBackspace", "\r\t\x7f\b", {0x1C0D, 0x0F09, 0x0E08, 0x0E08}},
        SequenceCase{"CtrlLetter", "\x01\x1a", {0x1E01, 0x2C1A}},
        SequenceCase{"FunctionKeysSs3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
        SequenceCase{"FunctionKeysTilde",
                     "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
                     {0x3F00, 0x4000, 0x4400, 0x8500, 0x8600}},
        SequenceCase{"FunctionKeysLinuxConsole", "\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},
        SequenceCase{"ModifiedFunctionKeys", "\x1b[1;2P\x1b[15;5~\x1b[1;3Q", {0x5400, 0x6200, 0x6900}},
        SequenceCase{
            "CursorKeys", "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA", {0x4800, 0x5000, 0x4D00, 0x4B00, 0x4800}},
        SequenceCase{"HomeEnd",
                     "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1bOF",
                     {0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00}},
        SequenceCase{"PagesInsDel", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0x4900, 0x5100, 0x5200, 0x5300}},
        SequenceCase{"ShiftTab", "\x1b[Z", {0x0F00}},
        SequenceCase{"AltLetters",
                     "\x1bx\x1bQ\x1b"
                     "1",
                     {0x2D00, 0x1000, 0x7800}},
        SequenceCase{"EscapeTwice", "\x1b\x1b[A", {0x011B, 0x4800}},
        SequenceCase{"UnknownSequenceDropped", "\x1b[99~a", {0x1E61}},
        SequenceCase{"Utf8Character", "\xc3\xa9\xe2\x94\x80", {0x0082, 0x00C4}},
        SequenceCase{"Utf8WithoutCodePage437",
                     "\xe2\x82\xac"
                     "b",
                     {0x3062}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

TEST(Keyboard, ALoneEscapeIsTheEscKeyOnceNothingFollows) {
  start_machine();
  keyboard_host_input("\x1b");
  EXPECT_FALSE(key_waiting());  // it may still be the start of a sequence
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(drain(), std::vector<uint16_t>{0x011B});
}

TEST(Keyboard, ASequenceSplitBetweenReadsIsJoined) {
  start_machine();
  keyboard_host_input("\x1b[");
  keyboard_host_input("1");
  EXPECT_FALSE(key_waiting());
  keyboard_host_input("5~");
  EXPECT_EQ(drain(), std::vector<uint16_t>{0x3F00});
}

TEST(Keyboard, ABurstLongerThanTheTypeAheadEntersAsKeysAreTaken) {
  start_machine();
  const std::string burst = "c:\\scan\\scan.exe\x1bOP0123456789";
  keyboard_host_input(burst);
  std::string typed;
  while (key_waiting()) {
    const uint16_t k = int16(0x0000).ax;
    typed += k == 0x3B00 ? std::string("<F1>") : std::string(1, char(k & 0xFF));
    keyboard_poll();
  }
  EXPECT_EQ(typed, "c:\\scan\\scan.exe<F1>0123456789");
}

// Each terminal's encodings of the keys the editor uses (xterm, tmux and
// screen with TERM=screen, the Linux console, rxvt), as PC scan codes.
struct TerminalKeys {
  const char* terminal;
  std::vector<std::pair<std::string, uint16_t>> keys;
};

TEST(Keyboard, EveryTerminalsEncodingOfTheEditorsKeys) {
  const std::vector<std::pair<std::string, uint16_t>> function_keys_tilde = {
      {"\x1b[15~", 0x3F00}, {"\x1b[17~", 0x4000}, {"\x1b[18~", 0x4100}, {"\x1b[19~", 0x4200},
      {"\x1b[20~", 0x4300}, {"\x1b[21~", 0x4400}, {"\x1b[23~", 0x8500}, {"\x1b[24~", 0x8600}};
  const std::vector<std::pair<std::string, uint16_t>> common = {{"\x1b[2~", 0x5200},
                                                                {"\x1b[3~", 0x5300},
                                                                {"\x1b[5~", 0x4900},
                                                                {"\x1b[6~", 0x5100},
                                                                {"\x1b[Z", 0x0F00},
                                                                {"\x1b"
                                                                 "c",
                                                                 0x2E00},
                                                                {"\x1b"
                                                                 "C",
                                                                 0x2E00},
                                                                {"\x1br", 0x1300}};
  std::vector<TerminalKeys> terminals = {
      {"xterm",
       {{"\x1bOP", 0x3B00},
        {"\x1bOQ", 0x3C00},
        {"\x1bOR", 0x3D00},
        {"\x1bOS", 0x3E00},
        {"\x1b[A", 0x4800},
        {"\x1b[B", 0x5000},
        {"\x1b[C", 0x4D00},
        {"\x1b[D", 0x4B00},
        {"\x1b[H", 0x4700},
        {"\x1b[F", 0x4F00},
        {"\x1bOH", 0x4700},
        {"\x1bOF", 0x4F00}}},
      {"tmux-screen",
       {{"\x1bOP", 0x3B00},
        {"\x1bOS", 0x3E00},
        {"\x1bOA", 0x4800},
        {"\x1bOB", 0x5000},
        {"\x1bOC", 0x4D00},
        {"\x1bOD", 0x4B00},
        {"\x1b[1~", 0x4700},
        {"\x1b[4~", 0x4F00}}},
      {"linux-console",
       {{"\x1b[[A", 0x3B00},
        {"\x1b[[B", 0x3C00},
        {"\x1b[[C", 0x3D00},
        {"\x1b[[D", 0x3E00},
        {"\x1b[[E", 0x3F00},
        {"\x1b[1~", 0x4700},
        {"\x1b[4~", 0x4F00}}},
      {"rxvt",
       {{"\x1b[11~", 0x3B00},
        {"\x1b[12~", 0x3C00},
        {"\x1b[13~", 0x3D00},
        {"\x1b[14~", 0x3E00},
        {"\x1b[7~", 0x4700},
        {"\x1b[8~", 0x4F00}}},
  };
  for (TerminalKeys& t : terminals) {
    if (std::string(t.terminal) != "rxvt") {
      t.keys.insert(t.keys.end(), function_keys_tilde.begin(), function_keys_tilde.end());
      t.keys.insert(t.keys.end(), common.begin(), common.end());
    }
    for (const auto& [bytes, expected] : t.keys) {
      start_machine();
      keyboard_host_input(bytes);
      EXPECT_EQ(drain(), std::vector<uint16_t>{expected}) << t.terminal << " " << bytes.substr(1);
    }
  }
}

TEST(Keyboard, WaitForAKeyIdlesUntilOneArrives) {
  start_machine();
  // The wait runs machine_idle; a key stored by an IRQ-like path arrives while
  // it waits. Here the key is there before; the wait returns it at once.
  keyboard_host_input("q");
  EXPECT_EQ(int16(0x0000).ax, 0x1071);
}
