// The editor tests' machine.
#include "tests/config_editor/editor_test_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "common/screen.h"
#include "platform/bios_data.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video.h"

namespace {

std::filesystem::path c_root;
std::filesystem::path tone_log;

class EditorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "sgt-editor-XXXXXX").string();
    const std::filesystem::path root = mkdtemp(pattern.data());
    c_root = root / "c";
    std::filesystem::create_directories(c_root);
    tone_log = root / "tones.txt";
    setenv("SGT_DRIVES", ("C=" + c_root.string()).c_str(), 1);
    setenv("SGT_TIMER", "fast", 1);
    setenv("SGT_TONE_LOG", tone_log.string().c_str(), 1);
    unsetenv("SGT_SCREEN_DUMP");
    std::filesystem::current_path(c_root);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(c_root.parent_path(), ignored);
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new EditorEnvironment);

// A test stuffs every key it means to feed before the code under test runs,
// and no terminal is attached: a wait for a key beyond them (a field check
// that keeps asking, under a fault) would wait for ever, until ctest's
// time-out. It ends the test at once instead, as a failure that says why.
InterruptHandler keyboard_service = nullptr;
void fail_on_a_wait_beyond_the_keys(Registers& regs) {
  const uint8_t function = reg_high(regs.ax);
  if (function == 0x00 || function == 0x10) {
    Registers probe;
    probe.ax = make_word(static_cast<uint8_t>(function + 1), 0);
    keyboard_service(probe);
    if (probe.flags & ZeroFlag)
      throw std::runtime_error("the code waited for a key beyond the keys the test typed");
  }
  keyboard_service(regs);
}

uint8_t* cell(int row, int column) {
  const uint16_t page = real_read_word(BiosDataSegment, BdaPageOffset);
  return real_pointer(video_segment(), static_cast<uint16_t>(page + ((row - 1) * 80 + column - 1) * 2));
}

}  // namespace

void start_editor_machine(const char* video) {
  setenv("SGT_VIDEO", video, 1);
  std::filesystem::current_path(c_root);
  std::filesystem::remove(tone_log);
  static char name[] = "config_editor_tests";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
  // A restarted machine may keep the vector table: the hook goes in once.
  if (get_vector(0x16) != fail_on_a_wait_beyond_the_keys) {
    keyboard_service = get_vector(0x16);
    set_vector(0x16, fail_on_a_wait_beyond_the_keys);
  }
}

const std::filesystem::path& drive_c() { return c_root; }

std::filesystem::path write_c_file(const std::string& relative, const std::string& bytes) {
  const std::filesystem::path path = c_root / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

void type_keys(const std::vector<int>& codes) {
  std::vector<StuffedKey> keys;
  for (int code : codes)
    keys.push_back(code > 0 ? StuffedKey{uint8_t(code), 0} : StuffedKey{0, uint8_t(-code)});
  ASSERT_LE(keys.size(), 15u);
  stuff_keys(keys);
}

std::vector<int> typed(const std::string& text) {
  std::vector<int> codes;
  for (unsigned char c : text) codes.push_back(c);
  return codes;
}

std::vector<std::pair<int, int>> tones() {
  std::vector<std::pair<int, int>> found;
  std::ifstream in(tone_log);
  int frequency = 0, ticks = 0;
  while (in >> frequency >> ticks) found.emplace_back(frequency, ticks);
  return found;
}

uint8_t screen_char(int row, int column) { return cell(row, column)[0]; }
uint8_t screen_attribute(int row, int column) { return cell(row, column)[1]; }

std::string screen_text(int row, int column, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>(screen_char(row, column + i));
  return s;
}

void fill_screen(uint8_t character, uint8_t attribute) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      cell(r, c)[0] = character;
      cell(r, c)[1] = attribute;
    }
}

EditorSession test_session(const std::string& help_text) {
  EditorSession session;
  session.scheme = ColourSchemeColour;
  session.help_text = help_text;
  session.start_directory = "C:\\";
  return session;
}
