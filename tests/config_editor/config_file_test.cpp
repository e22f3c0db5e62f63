// SGT.CFG as the editor reads it and replaces it: line ends, short and long
// files, the fixed lines, and the old file kept whole when writing fails.
#include "config_editor/config_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/dos_files.h"
#include "platform/host_files.h"
#include "tests/config_editor/editor_test_machine.h"

namespace {

ConfigLines numbered() {
  ConfigLines lines;
  for (size_t i = 0; i < lines.size(); ++i) lines[i] = "LINE " + std::to_string(i + 1);
  return lines;
}

TEST(ReadEditorConfig, LineEndsOfEveryKind) {
  start_editor_machine();
  // A lone line feed ends a line here, unlike in split_config_bytes, where it is text.
  for (const char* end : {"\r\n", "\n", "\r"}) {
    std::string text;
    // Writes one line more than ConfigLines holds; the reader must succeed and leave the 36th out.
    for (int i = 1; i <= 36; ++i) text += "L" + std::to_string(i) + end;
    write_c_file("R/SGT.CFG", text);
    ConfigLines lines;
    ASSERT_TRUE(read_editor_config("C:\\R\\SGT.CFG", lines));
    for (int i = 1; i <= 35; ++i) EXPECT_EQ(lines[size_t(i - 1)], "L" + std::to_string(i)) << i;
  }
}

TEST(ReadEditorConfig, AShortFileLeavesTheRestAndALastLineNeedsNoEnd) {
  start_editor_machine();
  // The second line is empty but still takes its place, so "C  " lands in lines[2] with its
  // trailing blanks kept.
  write_c_file("R/SHORT.CFG", "A\r\n\r\nC  \r\nlast");
  ConfigLines lines;
  ASSERT_TRUE(read_editor_config("C:\\R\\SHORT.CFG", lines));
  EXPECT_EQ(lines[0], "A");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "C  ");
  EXPECT_EQ(lines[3], "last");
  EXPECT_EQ(lines[4], "");
  EXPECT_FALSE(read_editor_config("C:\\R\\MISSING.CFG", lines));
}

TEST(ReadEditorConfig, AnyBytesReadSafely) {
  start_editor_machine();
  std::string bytes(3 << 20, '\0');
  // 7919 is no multiple of the prime 251, so each run of 251 bytes holds every value from 0 to 250
  // once. The 3 MB thus contain NUL bytes, both line end characters and bytes above 0x7f.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919) % 251);
  write_c_file("R/NOISE.CFG", bytes);
  ConfigLines lines;
  ASSERT_TRUE(read_editor_config("C:\\R\\NOISE.CFG", lines));
  for (const std::string& line : lines) EXPECT_LE(line.size(), MaxConfigLineLength);
}

TEST(ConfigFileText, ThirtyFiveLinesWithTheFixedOnes) {
  const std::string text = config_file_text(numbered());
  size_t lines = 0;
  // Stepping by 2 moves past the pair just found, so ends that follow each other directly are
  // counted one by one.
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++lines;
  EXPECT_EQ(lines, 35u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_NE(text.find("LINE 10\r\n \r\nLINE 12\r\n \r\nLINE 14\r\n"), std::string::npos);
  EXPECT_NE(text.find("LINE 31\r\n000\r\nLINE 33\r\n"), std::string::npos);
  EXPECT_NE(text.find("LINE 23\r\n"), std::string::npos);
}

TEST(WriteEditorConfig, ReplacesTheFileAndLeavesNothingElse) {
  start_editor_machine();
  write_c_file("W/SGT.CFG", "old contents\r\n");
  EXPECT_EQ(write_editor_config("C:\\W\\SGT.CFG", numbered()), dos_ok);
  EXPECT_EQ(read_host_file(drive_c() / "W" / "SGT.CFG"), config_file_text(numbered()));
  // Counts the directory entries: one means that no temporary file or copy of the old file stayed
  // behind. The tests below use the same check.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive_c() / "W"), {}), 1);
  // A new file.
  EXPECT_EQ(write_editor_config("C:\\W\\NEW.CFG", numbered()), dos_ok);
  EXPECT_EQ(read_host_file(drive_c() / "W" / "NEW.CFG"), config_file_text(numbered()));
}

TEST(WriteEditorConfig, TheHostSpellingOfTheNameStays) {
  start_editor_machine();
  write_c_file("Case/sgt.cfg", "old\r\n");
  EXPECT_EQ(write_editor_config("C:\\CASE\\SGT.CFG", numbered()), dos_ok);
  EXPECT_EQ(read_host_file(drive_c() / "Case" / "sgt.cfg"), config_file_text(numbered()));
  // A second entry would mean that the save had made an upper-case SGT.CFG beside the existing
  // sgt.cfg.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive_c() / "Case"), {}), 1);
}

TEST(WriteEditorConfig, AReadOnlyFileIsRefusedAndKept) {
  start_editor_machine();
  const auto path = write_c_file("RO/SGT.CFG", "keep me\r\n");
  ASSERT_EQ(dos_set_attributes("C:\\RO\\SGT.CFG", AttrReadOnly), dos_ok);
  EXPECT_EQ(write_editor_config("C:\\RO\\SGT.CFG", numbered()), dos_access_denied);
  EXPECT_EQ(read_host_file(path), "keep me\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive_c() / "RO"), {}), 1);
  // Clears the attribute again so that it does not outlast the test.
  dos_set_attributes("C:\\RO\\SGT.CFG", 0);
}

TEST(WriteEditorConfig, AFullDiskKeepsTheOldFileWhole) {
  start_editor_machine();
  const auto path = write_c_file("FULL/SGT.CFG", "the old configuration\r\n");
  // The numbered text is well over 100 bytes, so the write breaks off partway. The limit stays in
  // force until it is set to -1, which has to happen before anything else writes.
  host_files_set_write_limit(100);
  EXPECT_EQ(write_editor_config("C:\\FULL\\SGT.CFG", numbered()), dos_disk_full);
  host_files_set_write_limit(-1);
  EXPECT_EQ(read_host_file(path), "the old configuration\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive_c() / "FULL"), {}), 1);
}

// The save's one rename failing leaves the old file under its name, alone,
// and says so; the save needs no other rename (the next one succeeds).
TEST(WriteEditorConfig, AFailedRenameKeepsTheOldFileAsTheOnlyOne) {
  start_editor_machine();
  const auto path = write_c_file("REN/SGT.CFG", "the old configuration\r\n");
  host_files_fail_rename_after(0);
  EXPECT_NE(write_editor_config("C:\\REN\\SGT.CFG", numbered()), dos_ok);
  host_files_fail_rename_after(-1);
  EXPECT_EQ(read_host_file(path), "the old configuration\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive_c() / "REN"), {}), 1);
  host_files_fail_rename_after(1);
  EXPECT_EQ(write_editor_config("C:\\REN\\SGT.CFG", numbered()), dos_ok);
  host_files_fail_rename_after(-1);
  EXPECT_EQ(read_host_file(path), config_file_text(numbered()));
}

// A reader that opens SGT.CFG over and over while it is saved finds it every
// time, whole: the old text or the new one, never no file and never a part.
TEST(WriteEditorConfig, AReaderDuringSavesAlwaysFindsAWholeFile) {
  start_editor_machine();
  const auto path = write_c_file("LOOK/SGT.CFG", config_file_text(numbered()));
  std::atomic<bool> done{false};
  std::atomic<int> looks{0}, missed{0}, partial{0};
  ConfigLines other = numbered();
  other[32] = "ANOTHER SYSOP";
  const std::string texts[] = {config_file_text(numbered()), config_file_text(other)};
  std::thread reader([&] {
    while (!done) {
      std::ifstream in(path, std::ios::binary);
      ++looks;
      if (!in) {
        ++missed;
        continue;
      }
      const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (got != texts[0] && got != texts[1]) ++partial;
    }
  });
  // The saves start once the reader runs: on a busy machine the thread may
  // otherwise be scheduled only after the last one.
  while (looks == 0) std::this_thread::yield();
  for (int save = 0; save < 50; ++save)
    EXPECT_EQ(write_editor_config("C:\\LOOK\\SGT.CFG", save % 2 ? numbered() : other), dos_ok);
  done = true;
  reader.join();
  EXPECT_GT(looks, 0);
  EXPECT_EQ(missed, 0) << "of " << looks;
  EXPECT_EQ(partial, 0) << "of " << looks;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive_c() / "LOOK"), {}), 1);
}

// A link is followed: the file it names gets the new text, in its own
// directory, and the link stays a link.
TEST(WriteEditorConfig, ALinkIsWrittenWhereItPoints) {
  start_editor_machine();
  const auto real = write_c_file("REAL/SGT.CFG", "old\r\n");
  std::filesystem::create_directories(drive_c() / "LINKED");
  std::filesystem::create_symlink(real, drive_c() / "LINKED" / "SGT.CFG");
  EXPECT_EQ(write_editor_config("C:\\LINKED\\SGT.CFG", numbered()), dos_ok);
  EXPECT_TRUE(std::filesystem::is_symlink(drive_c() / "LINKED" / "SGT.CFG"));
  EXPECT_EQ(read_host_file(real), config_file_text(numbered()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive_c() / "REAL"), {}), 1);
}

TEST(WriteEditorConfig, AMissingDirectoryIsAnError) {
  start_editor_machine();
  EXPECT_EQ(write_editor_config("C:\\NOWHERE\\SGT.CFG", numbered()), dos_path_not_found);
}

// Files under the names earlier releases used for a save (a copy left by a
// save cut short may be all that is left of a configuration) are neither in
// the way nor touched.
TEST(WriteEditorConfig, LeftoversOfAnEarlierRunDoNotStandInTheWay) {
  start_editor_machine();
  write_c_file("LEFT/SGT.CFG", "old\r\n");
  write_c_file("LEFT/SGTCFG.$$$", "half written");
  write_c_file("LEFT/SGTCFG.$$O", "stale copy");
  EXPECT_EQ(write_editor_config("C:\\LEFT\\SGT.CFG", numbered()), dos_ok);
  EXPECT_EQ(read_host_file(drive_c() / "LEFT" / "SGT.CFG"), config_file_text(numbered()));
  EXPECT_EQ(read_host_file(drive_c() / "LEFT" / "SGTCFG.$$O"), "stale copy");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive_c() / "LEFT"), {}), 3);
}

// DOS finds its devices in every directory, on save as on reading: saving
// to one reaches the device and makes or replaces no host file of that name.
TEST(WriteEditorConfig, ADeviceNameIsTheDeviceOnSave) {
  start_editor_machine();
  // The directory is made by hand because no file is written into it first, and is_empty below
  // throws if it does not exist.
  std::filesystem::create_directories(drive_c() / "DEV");
  // A device is recognised in upper or lower case and with or without an extension, so "NUL.CFG"
  // and "nul" are the same device.
  for (const char* path : {"C:\\DEV\\NUL.CFG", "C:\\DEV\\nul", "C:\\DEV\\PRN.TXT", "C:\\DEV\\COM1"}) {
    SCOPED_TRACE(path);
    ConfigLines lines;
    EXPECT_TRUE(read_editor_config(path, lines));
    EXPECT_EQ(write_editor_config(path, numbered()), dos_ok);
    EXPECT_TRUE(std::filesystem::is_empty(drive_c() / "DEV"));
  }
  // A name that only begins like one is a file.
  EXPECT_EQ(write_editor_config("C:\\DEV\\NULL.CFG", numbered()), dos_ok);
  EXPECT_EQ(read_host_file(drive_c() / "DEV" / "NULL.CFG"), config_file_text(numbered()));
}

}  // namespace
