#include "bridge/protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "tests/support/nasm_constants.h"

namespace {

// The tail brings its own leading space, because TAIL is followed by it directly. The result has
// eight lines, each ended by CR LF.
std::string request_text(const std::string& directory = "\\PCB",
                         const std::string& tail = " SGT.CFG C:\\UP\\A.ZIP UPLOAD C:\\PCB\\UPDESC") {
  return "SGTSPOOL 1\r\nDRIVE c\r\nDIRECTORY " + directory +
         "\r\nPORT 2 02F8\r\nVIDEO 07\r\nSPOOL C:\\SGTSPOOL\r\nTAIL" + tail + "\r\nEND\r\n";
}

// A directory of `parts` components of eight letters: 9 characters each.
std::string directory_of(int parts) {
  std::string directory;
  for (int i = 0; i < parts; ++i) directory += "\\DDDDDDDD";
  return directory;
}

TEST(SpoolRequest, AWholeRequestGivesEveryField) {
  SpoolRequest r;
  ASSERT_EQ(parse_request(request_text(), &r), "");
  EXPECT_EQ(r.drive, 'C');
  EXPECT_EQ(r.directory, "\\PCB");
  EXPECT_EQ(r.port, 2);
  EXPECT_EQ(r.video_mode, 7);
  EXPECT_EQ(r.spool, "C:\\SGTSPOOL");
  EXPECT_EQ(r.tail, " SGT.CFG C:\\UP\\A.ZIP UPLOAD C:\\PCB\\UPDESC");
  ASSERT_EQ(parse_request(request_text("\\"), &r), "");
  EXPECT_EQ(r.directory, "\\");
  // The longest tail DOS passes (126 bytes before its CR) and the longest directory.
  const std::string longest(126, 'A');
  ASSERT_EQ(parse_request(request_text("\\PCB", longest), &r), "");
  EXPECT_EQ(r.tail, longest);
  const std::string deep = directory_of(5) + "\\DDDDDDDD.DD\\DDDDDD";
  ASSERT_EQ(deep.size(), 64u);
  EXPECT_EQ(parse_request(request_text(deep), &r), "");
  EXPECT_NE(parse_request(request_text(deep + "D"), &r), "");
}

TEST(Liveness, EighteenBytesThatChangeWithTheCounter) {
  EXPECT_EQ(liveness_text(1), "SGTLIVE 00000001\r\n");
  EXPECT_EQ(liveness_text(0xABCDEF12), "SGTLIVE ABCDEF12\r\n");
  EXPECT_EQ(liveness_text(7).size(), LivenessBytes);
  EXPECT_NE(liveness_text(7), liveness_text(8));
}

TEST(SpoolRequest, BrokenOrHostileRequestsAreRefused) {
  const std::string whole = request_text();
  const auto with_port = [&whole](const std::string& port) {
    return std::string(whole).replace(whole.find("PORT 2 02F8"), 11, "PORT " + port);
  };
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "not a SIFTGATE.COM request"},
      {"GET / HTTP/1.0\r\n\r\n", "not a SIFTGATE.COM request"},
      {whole.substr(0, whole.size() - 5), "not complete"},
      {whole.substr(0, whole.size() - 1), "not complete"},
      {whole.substr(0, whole.size() - 2) + "\n", "not complete"},
      {request_text("\\..\\ETC"), "not a DOS directory"},
      {request_text("\\PCB\\."), "not a DOS directory"},
      {request_text("PCB"), "not a DOS directory"},
      {request_text("\\TOOLONGNAME"), "not a DOS directory"},
      {request_text("\\A:B"), "not a DOS directory"},
      // DOS gives a current directory of at most 64 characters, and no blanks.
      {request_text(directory_of(8)), "not a DOS directory"},  // 72 characters
      {request_text("\\MY DIR"), "not a DOS directory"},
      {request_text("\\PCB", " " + std::string(126, 'A')), "longer than DOS allows"},
      {request_text("\\PCB", " " + std::string(130, 'A')), "longer than DOS allows"},
      {request_text("\\PCB", std::string(" A\0B", 4)), "NUL"},
      {"SGTSPOOL 1\r\nPROGRAM /bin/sh\r\n" + whole.substr(12), "lines, not 8"},
      {std::string(2000, 'x'), "too long"},
      // The base is checked though only the number is kept.
      {with_port("2 02G8"), "names no COM port"},
      {with_port("2 2F8"), "names no COM port"},
      {with_port("5 02F8"), "names no COM port"},
  };
  for (const auto& c : cases) {
    SpoolRequest r;
    EXPECT_NE(parse_request(c.text, &r).find(c.reason), std::string::npos) << c.text;
  }
}

TEST(SpoolNames, OnlyEightHexDigitsAndTheExtension) {
  std::string id;
  EXPECT_TRUE(spool_name_has_id("0004DEEE.REQ", ".REQ", &id));
  EXPECT_EQ(id, "0004DEEE");
  EXPECT_TRUE(spool_name_has_id("0004deee.req", ".REQ", &id));
  EXPECT_FALSE(spool_name_has_id("0004DEEE.TMP", ".REQ", &id));
  EXPECT_FALSE(spool_name_has_id("0004DEEG.REQ", ".REQ", &id));
  // Eight characters stand before the extension here, so the length alone cannot refuse the name.
  EXPECT_FALSE(spool_name_has_id("../4DEEE.REQ", ".REQ", &id));
  EXPECT_FALSE(spool_name_has_id("0004DEEE.REQ.x", ".REQ", &id));
}

TEST(Tail, WordsRejoinToTheTailByteForByte) {
  // Two spaces in a row or one at the end must yield an empty word: " " gives one empty word, ""
  // gives none.
  for (const std::string tail : {" SGT.CFG C:\\UP\\A.ZIP UPLOAD C:\\PCB\\UPDESC /L",
                                 " SGT.CFG  C:\\UP\\A.ZIP UPLOAD ", " X", " ", ""}) {
    std::string joined;
    for (const std::string& w : tail_arguments(tail)) joined += " " + w;
    EXPECT_EQ(joined, tail);
  }
  EXPECT_EQ(tail_upload(" SGT.CFG C:\\UP\\A.ZIP UPLOAD"), "C:\\UP\\A.ZIP");
  EXPECT_EQ(tail_upload(" SGT.CFG"), "-");
  EXPECT_TRUE(tail_is_check(" /check "));
  EXPECT_FALSE(tail_is_check(" /CHECK X"));
}

TEST(Answer, ExitCodeFailFlagAndLines) {
  SpoolAnswer a;
  // Only the low byte is sent: 259 becomes 3.
  a.exit_code = 256 + 3;
  a.write_fail_file = true;
  a.lines = {"one", "two"};
  EXPECT_EQ(format_answer(a), "SGTANSWER 1\r\nEXIT 3\r\nFAIL 1\r\none\r\ntwo\r\n");
}

TEST(Screen, ADumpBecomesCellsWithTheCodePage) {
  std::string dump;
  for (int row = 0; row < 25; ++row) {
    std::string line = row == 0 ? "\u2554\u263a" : "";  // box corner (C9h), smiley (01h)
    line += std::string(80 - (row == 0 ? 2 : 0), ' ');
    dump += line + "\n";
  }
  dump += "--\n";
  // Row 0 has 160 hex digits, two for each of its 80 attributes: 1F first, then 77.
  for (int row = 0; row < 25; ++row) dump += (row == 0 ? "1F" : "07") + std::string(158, '7') + "\n";
  std::string cells;
  ASSERT_TRUE(screen_from_dump(dump, &cells));
  ASSERT_EQ(cells.size(), size_t(ScreenBytes));
  EXPECT_EQ(uint8_t(cells[0]), 0xC9);
  EXPECT_EQ(uint8_t(cells[1]), 0x1F);
  EXPECT_EQ(uint8_t(cells[2]), 0x01);
  EXPECT_EQ(uint8_t(cells[3]), 0x77);
  EXPECT_FALSE(screen_from_dump(dump.substr(0, dump.size() - 10), &cells));
}

TEST(Keys, PcKeysBecomeTerminalBytes) {
  // Each pair is a character and a scan code. The explicit lengths keep the zero bytes, and the
  // pair 00 99 yields nothing.
  const std::string pairs = std::string("a\x1e", 2) + std::string("\x00\x3b", 2) +
                            std::string("\xe0\x48", 2) + std::string("\x00\x53", 2) +
                            std::string("\x82\x00", 2) + std::string("\x00\x99", 2) +
                            std::string("\r\x1c", 2);
  EXPECT_EQ(keys_to_terminal(pairs), "a\x1bOP\x1b[A\x1b[3~\u00e9\r");
}

// SIFTGATE.COM takes the protocol's names and numbers from
// dos_side/protocol.inc: each one there is the header's, and the file holds
// no name this list does not give.
TEST(DosSide, ProtocolIncludeHoldsTheHeadersNamesAndValues) {
  const std::map<std::string, NasmValue> expected = {
      {"ID_DIGITS", long(IdDigits)},
      {"EXT_TMP", RequestTempExtension},
      {"EXT_REQ", RequestExtension},
      {"EXT_RUN", ClaimedExtension},
      {"EXT_ANS", AnswerExtension},
      {"EXT_SCR", ScreenExtension},
      {"EXT_LIV", LivenessExtension},
      {"EXT_SCN", ScreenChangeExtension},
      {"EXT_TXB", ToCallerExtension},
      {"EXT_RXB", FromCallerExtension},
      {"EXT_RXB_TMP", FromCallerTempExtension},
      {"EXT_KEY", KeysExtension},
      {"EXT_KEY_TMP", KeysTempExtension},
      {"EXT_HUP", HangUpExtension},
      {"EXT_HUP_TMP", HangUpTempExtension},
      {"MESSAGE_BYTES", long(MaxMessageBytes)},
      {"EXT_CHK", CheckExtension},
      {"CHECK_MAGIC", CheckMagic},
      {"EXT_MNT", MountExtension},
      {"BRIDGE_MARKER", BridgeMarkerName},
      {"REQ_MAGIC", RequestMagic},
      {"REQ_DRIVE", RequestDriveKey},
      {"REQ_DIRECTORY", RequestDirectoryKey},
      {"REQ_PORT", RequestPortKey},
      {"REQ_VIDEO", RequestVideoKey},
      {"REQ_SPOOL", RequestSpoolKey},
      {"REQ_TAIL", RequestTailKey},
      {"REQ_END", RequestEnd},
      {"MAX_TAIL_BYTES", long(MaxTailBytes)},
      {"ANS_MAGIC", AnswerMagic},
      {"ANS_EXIT", AnswerExitKey},
      {"ANS_FAIL", AnswerFailKey},
      {"CLAIM_WAIT_TICKS", long(ClaimWaitTicks)},
      {"LIVE_BYTES", long(LivenessBytes)},
      {"LIVE_SILENCE_TICKS", long(LivenessSilenceTicks)},
      {"SCREEN_BYTES", long(ScreenBytes)},
      {"SCREEN_CURSOR_ROW", long(ScreenCursorRowAt)},
      {"SCREEN_CURSOR_COLUMN", long(ScreenCursorColumnAt)},
      {"SCREEN_FRAME_BYTES", long(ScreenFrameBytes)},
  };
  expect_nasm_constants(SGT_SOURCE_DIR "/dos_side/protocol.inc", expected, "name of the protocol");
}

// The keys typed on the emulator's keyboard reach the pass as terminal bytes
// that its own keyboard reads back. Over every pair interrupt 16h can give: a
// character is itself whatever its scan code; an extended key the bridge
// carries becomes that same key in the pass (character 00h, its scan code);
// the rest are left out.
std::vector<uint16_t> keys_read_back(const std::string& bytes) {
  keyboard_host_input(bytes);
  // A lone Esc is the Esc key once nothing has followed it for a moment.
  if (bytes == "\x1b") std::this_thread::sleep_for(std::chrono::milliseconds(40));
  std::vector<uint16_t> keys;
  for (int bound = 0; bound < 4096; ++bound) {
    Registers check;
    check.ax = 0x0100;
    call_interrupt(0x16, check);
    if (check.flags & ZeroFlag) break;
    Registers take;
    take.ax = 0x0000;
    call_interrupt(0x16, take);
    keys.push_back(take.ax);
    keyboard_poll();  // what waited beyond the full type-ahead enters
  }
  return keys;
}

TEST(Keys, EveryKeyReachesThePassAsTheSameKey) {
  unsetenv("SGT_SCREEN_DUMP");
  static char name[] = "protocol_test";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
  const auto pair = [](int character, int scan) { return std::string{char(character), char(scan)}; };
  for (int character = 1; character < 256; ++character) {
    const std::string bytes = keys_to_terminal(pair(character, 0));
    for (int scan = 1; scan < 256 && character != 0xE0; ++scan)
      ASSERT_EQ(keys_to_terminal(pair(character, scan)), bytes) << character << " " << scan;
    const std::vector<uint16_t> keys = keys_read_back(bytes);
    ASSERT_EQ(keys.size(), 1u) << "character " << character;
    // The terminal's DEL is the PC's Backspace; Ctrl+Backspace (7Fh) types it.
    EXPECT_EQ(keys[0] & 0xFF, character == 0x7F ? 0x08 : character) << "character " << character;
  }
  int carried = 0;
  std::string all;
  std::vector<uint16_t> all_keys;
  for (int scan = 0; scan < 256; ++scan) {
    const std::string bytes = keys_to_terminal(pair(0x00, scan));
    ASSERT_EQ(keys_to_terminal(pair(0xE0, scan)), scan == 0 ? keys_to_terminal(pair(0xE0, 0)) : bytes);
    if (bytes.empty()) continue;
    ++carried;
    EXPECT_EQ(keys_read_back(bytes), std::vector<uint16_t>{uint16_t(scan << 8)}) << "scan " << scan;
    all += bytes;
    all_keys.push_back(uint16_t(scan << 8));
  }
  // F1-F12, the cursor keys, Home, End, PgUp, PgDn, Ins, Del, Shift+Tab.
  EXPECT_EQ(carried, 23);
  // Keys relayed together in one ID.KEY stay apart.
  EXPECT_EQ(keys_read_back(all + "a" + all), [&] {
    std::vector<uint16_t> keys = all_keys;
    keys.push_back(0x1E61);
    keys.insert(keys.end(), all_keys.begin(), all_keys.end());
    return keys;
  }());
}

}  // namespace
