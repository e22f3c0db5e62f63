// update_description over real files on drive C:: the name and size fields of
// UPDESC's first line, the statistics line and the picture's resolution, on
// descriptions as PCBoard writes them and on odd ones.
#include "tester/pipeline/description_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/pipeline/test_machine.h"

namespace fs = std::filesystem;

namespace {

const std::string Indent(31, ' ');
// PCBoard's first line: the name in columns 1-12, the size field (columns
// 15-21) blank, the description from column 34.
const std::string First = "DEMO.ZIP                         A demo upload";

struct Case {
  const char* what;
  std::string updesc;  // "<none>": no UPDESC file
  std::string expected;
  std::string name = "DEMO.ARJ";
  int upload_size = 12345;  // -1: no upload at test_file
  bool statistics = false;
  std::string resolution;
  int16_t file_count = 1;
};

Case make_case(const char* what, std::string updesc, std::string expected, std::string name = "DEMO.ARJ",
               int upload_size = 12345, bool statistics = false, std::string resolution = "",
               int16_t file_count = 1) {
  return Case{what,        std::move(updesc), std::move(expected),   std::move(name),
              upload_size, statistics,        std::move(resolution), file_count};
}

std::vector<Case> cases() {
  const std::string converted = "DEMO.ARJ        12345            A demo upload";
  return {
      make_case("name and size, further lines untouched", First + "\r\n" + Indent + "| more\r\n",
                converted + "\r\n" + Indent + "| more\r\n"),
      make_case("a missing upload shows -1", First + "\r\n",
                "DEMO.ARJ           -1            A demo upload\r\n", "DEMO.ARJ", -1),
      make_case("a shorter name is padded to 12", "LONGNAME.ZIP  xxxxxxx     desc\r\n",
                "A.ZIP           12345     desc\r\n", "A.ZIP"),
      make_case("a first line shorter than 21 characters keeps its length", "DEMO.ZIP           \r\nnext\r\n",
                "DEMO.ARJ        123\r\nnext\r\n"),
      make_case("a first line shorter than 12 characters is cut, not lengthened", "DEMO\r\n", "NEWN\r\n",
                "NEWNAME.ARJ"),
      make_case("a first line without a line end gets one", First, converted + "\r\n"),
      make_case("bare line feeds keep the second line whole", First + "\n" + Indent + "| more\n",
                converted + "\n" + Indent + "| more\n"),
      make_case("an empty first line keeps the lines after it", "\r\n" + Indent + "| more\r\n",
                "\r\n" + Indent + "| more  Res: 1x1x2\r\n", "DEMO.ARJ", 12345, false, "1x1x2"),
      make_case("a missing UPDESC is created with an empty first line", "<none>", "\r\n"),
      make_case("the statistics line", First + "\r\n",
                converted + "\r\n" + Indent + "| Files:12   Newest:   Oldest:\r\n", "DEMO.ARJ", 12345, true,
                "", 12),
      make_case("statistics after a last line without a line end", First + "\r\n" + Indent + "| more",
                converted + "\r\n" + Indent + "| more\r\n" + Indent + "| Files:1   Newest:   Oldest:\r\n",
                "DEMO.ARJ", 12345, true),
      make_case("statistics into a missing UPDESC", "<none>",
                "\r\n" + Indent + "| Files:2   Newest:   Oldest:\r\n", "DEMO.ARJ", 12345, true, "", 2),
      make_case("a 40-character last line takes the resolution",
                First + "\r\n" + Indent + "| " + std::string(7, 'x') + "\r\n",
                converted + "\r\n" + Indent + "| " + std::string(7, 'x') + "  Res: 640x480x256\r\n",
                "DEMO.ARJ", 12345, false, "640x480x256"),
      make_case("a 57-character last line still takes it", First + "\r\n" + std::string(57, 'y') + "\r\n",
                converted + "\r\n" + std::string(57, 'y') + "  Res: 640x480x256\r\n", "DEMO.ARJ", 12345,
                false, "640x480x256"),
      make_case("a 58-character last line is followed by a line of its own",
                First + "\r\n" + std::string(58, 'y') + "\r\n",
                converted + "\r\n" + std::string(58, 'y') + "\r\n" + Indent + "| Res: 640x480x256\r\n",
                "DEMO.ARJ", 12345, false, "640x480x256"),
      make_case("a 60-character last line", First + "\r\n" + std::string(60, 'y') + "\r\n",
                converted + "\r\n" + std::string(60, 'y') + "\r\n" + Indent + "| Res: 640x480x256\r\n",
                "DEMO.ARJ", 12345, false, "640x480x256"),
      make_case(
          "the statistics line is too long to be joined", First + "\r\n",
          converted + "\r\n" + Indent + "| Files:1   Newest:   Oldest:\r\n" + Indent + "| Res: 1x1x2\r\n",
          "DEMO.ARJ", 12345, true, "1x1x2"),
      make_case("a one-line description takes the resolution on its first line", First + "\r\n",
                converted + "  Res: 1x1x2\r\n", "DEMO.ARJ", 12345, false, "1x1x2"),
      make_case("a last line without a line end takes it at its end", First + "\r\nshort",
                converted + "\r\nshort  Res: 1x1x2\r\n", "DEMO.ARJ", 12345, false, "1x1x2"),
      make_case("the resolution in a missing UPDESC", "<none>", "  Res: 1x1x2\r\n", "DEMO.ARJ", 12345, false,
                "1x1x2"),
  };
}

class UpdateDescription : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(test_drive_c() / "UDS"); }
  RunState state_for(const Case& c) {
    RunState state;
    state.test_file = "C:\\UDS\\UP\\" + c.name;
    state.upload_name = c.name;
    state.updesc_path = "C:\\UDS\\PCB\\UPDESC";
    state.config.add_statistics = c.statistics;
    state.gif_resolution_text = c.resolution;
    state.file_count = c.file_count;
    return state;
  }
};

TEST_F(UpdateDescription, FirstLineStatisticsAndResolution) {
  for (const Case& c : cases()) {
    fs::remove_all(test_drive_c() / "UDS");
    fs::create_directories(test_drive_c() / "UDS/PCB");
    fs::create_directories(test_drive_c() / "UDS/UP");
    if (c.updesc != "<none>") write_c_file("UDS/PCB/UPDESC", c.updesc);
    if (c.upload_size >= 0)
      write_c_file("UDS/UP/" + c.name, std::string(static_cast<size_t>(c.upload_size), 'u'));
    RunState state = state_for(c);
    update_description(state);
    EXPECT_EQ(read_host_file(test_drive_c() / "UDS/PCB/UPDESC"), c.expected) << c.what;
  }
}

// An upload of ten million bytes or more keeps the last seven digits of its
// size; the field never pushes the description along.
TEST_F(UpdateDescription, SizeFieldOfATenMillionByteUpload) {
  write_c_file("UDS/PCB/UPDESC", First + "\r\n");
  write_c_file("UDS/UP/BIG.ZIP", "");
  fs::resize_file(test_drive_c() / "UDS/UP/BIG.ZIP", 10000000);
  Case c = make_case("ten million", "", "", "BIG.ZIP");
  RunState state = state_for(c);
  update_description(state);
  EXPECT_EQ(read_host_file(test_drive_c() / "UDS/PCB/UPDESC"),
            "BIG.ZIP       0000000            A demo upload\r\n");
  fs::resize_file(test_drive_c() / "UDS/UP/BIG.ZIP", 12345678);
  update_description(state);
  EXPECT_EQ(read_host_file(test_drive_c() / "UDS/PCB/UPDESC"),
            "BIG.ZIP       2345678            A demo upload\r\n");
}

TEST_F(UpdateDescription, DatesOfTheFilesInTheStatisticsLine) {
  write_c_file("UDS/PCB/UPDESC", First + "\r\n");
  Case c = make_case("dates", "", "");
  RunState state = state_for(c);
  state.config.add_statistics = true;
  state.file_count = 12;
  state.newest_file_text = "02/27/93";
  state.oldest_file_text = "06/14/91";
  update_description(state);
  EXPECT_EQ(read_host_file(test_drive_c() / "UDS/PCB/UPDESC"),
            "DEMO.ARJ           -1            A demo upload\r\n" + Indent +
                "| Files:12   Newest:02/27/93   Oldest:06/14/91\r\n");
}

// A long description: only its head and tail are touched.
TEST_F(UpdateDescription, LongDescriptionKeepsItsMiddle) {
  std::string middle;
  for (int i = 0; i < 2000; ++i) middle += Indent + "| line " + std::to_string(i) + "\r\n";
  write_c_file("UDS/PCB/UPDESC", First + "\r\n" + middle);
  write_c_file("UDS/UP/DEMO.ARJ", std::string(12345, 'u'));
  Case c = make_case("long", "", "");
  RunState state = state_for(c);
  state.gif_resolution_text = "320x200x16";
  update_description(state);
  const std::string joined = middle.substr(0, middle.size() - 2) + "  Res: 320x200x16\r\n";
  EXPECT_EQ(read_host_file(test_drive_c() / "UDS/PCB/UPDESC"),
            "DEMO.ARJ        12345            A demo upload\r\n" + joined);
}

}  // namespace
