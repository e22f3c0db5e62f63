// import_description over real files on drive C:: which description file is
// taken, what UPDESC becomes line by line, the marker rule, the line limit,
// the Ctrl-Z end, and the FILE_ID.DIZ made from UPDESC.
#include "tester/pipeline/description_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tester/pipeline/description_update.h"
#include "tests/pipeline/test_machine.h"

namespace fs = std::filesystem;

namespace {

const std::string Indent = std::string(31, ' ') + "| ";
// UPDESC's first line as PCBoard writes it: name, blank size field, and the
// description from column 34.
std::string updesc_line(const std::string& description) {
  std::string line = "DEMO.ZIP";
  line.resize(33, ' ');
  return line + description;
}
const std::string Head = updesc_line("").substr(0, 33);

class DescriptionImport : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(test_drive_c() / "DI");
    fs::create_directories(test_drive_c() / "DI/WORK");
    state.config.work_dir = "C:\\DI\\WORK";
    state.updesc_path = "C:\\DI\\UPDESC";
    state.test_file = "C:\\DI\\DEMO.ZIP";
    // No archiver answers here: every add fails, as a missing one would.
    state.add_command = "C:\\DI\\NOSUCH.EXE a ";
  }
  void work_file(const std::string& name, const std::string& bytes) {
    write_c_file("DI/WORK/" + name, bytes);
  }
  void updesc(const std::string& bytes) { write_c_file("DI/UPDESC", bytes); }
  std::string updesc_text() { return read_host_file(test_drive_c() / "DI/UPDESC"); }
  bool work_exists(const std::string& name) { return fs::exists(test_drive_c() / "DI/WORK" / name); }

  RunState state;
};

TEST_F(DescriptionImport, TakesFileIdBeforeDescSdi) {
  updesc(updesc_line("What the caller typed") + "\r\n");
  work_file("FILE_ID.DIZ", "From the DIZ\r\nSecond line\r\n");
  work_file("DESC.SDI", "From the SDI\r\n");
  import_description(state);
  EXPECT_EQ(state.imported_description, "FILE_ID.DIZ");
  EXPECT_EQ(updesc_text(), Head + "From the DIZ\r\n" + Indent + "Second line\r\n");
}

TEST_F(DescriptionImport, TakesDescSdiWhenAlone) {
  updesc(updesc_line("What the caller typed") + "\r\n");
  work_file("DESC.SDI", "From the SDI\r\n");
  import_description(state);
  EXPECT_EQ(state.imported_description, "DESC.SDI");
  EXPECT_EQ(updesc_text(), Head + "From the SDI\r\n");
}

TEST_F(DescriptionImport, IgnoresDescriptionsInSubdirectories) {
  const std::string caller = updesc_line("What the caller typed") + "\r\n";
  updesc(caller);
  work_file("SUB/FILE_ID.DIZ", "Hidden below\r\n");
  import_description(state);
  EXPECT_EQ(state.imported_description, "");
  EXPECT_EQ(updesc_text(), caller);
}

TEST_F(DescriptionImport, TakesTheFirstLineAndTwentyFiveMore) {
  updesc(updesc_line("x") + "\r\n");
  std::string diz, expected = Head + "Line 1\r\n";
  for (int i = 1; i <= 40; ++i) diz += "Line " + std::to_string(i) + "\r\n";
  for (int i = 2; i <= 26; ++i) expected += Indent + "Line " + std::to_string(i) + "\r\n";
  work_file("FILE_ID.DIZ", diz);
  import_description(state);
  EXPECT_EQ(updesc_text(), expected);
}

TEST_F(DescriptionImport, MarkerRule) {
  const std::string sixty(60, 'd');
  struct Case {
    std::string caller, first_line, expected;
  } cases[] = {
      {"/ my upload", "Plain", "/Plain"},
      {"/ my upload", "/Already marked", "/Already marked"},
      {"/ my upload", sixty, "/" + sixty.substr(0, 45)},
      {"/ my upload", "/" + sixty, "/" + sixty.substr(0, 44)},
      {"/HELP ME please", "Plain", "Plain"},
      {"/HELP ME", sixty, sixty},
      {"/help me", "Plain", "/Plain"},
      {"/", "Plain", "/Plain"},
      {" / not in column 34", "Plain", "Plain"},
  };
  for (const Case& c : cases) {
    updesc(updesc_line(c.caller) + "\r\n");
    work_file("FILE_ID.DIZ", c.first_line + "\r\nMore\r\n");
    import_description(state);
    EXPECT_EQ(updesc_text(), Head + c.expected + "\r\n" + Indent + "More\r\n")
        << c.caller << " / " << c.first_line;
  }
}

// An empty description (or one that starts with Ctrl-Z) gives an empty first
// line, and the marker asked for then stands alone; "HELP ME" still asks for
// none.
TEST_F(DescriptionImport, MarkerOnAnEmptyDescriptionStandsAlone) {
  struct Case {
    std::string caller, diz, expected;
  } cases[] = {
      {"/ my upload", "", "/"},
      {"/ my upload",
       "\x1a"
       "ignored\r\n",
       "/"},
      {"/HELP ME", "", ""},
      {"no marker", "", ""},
  };
  for (const Case& c : cases) {
    updesc(updesc_line(c.caller) + "\r\n");
    work_file("FILE_ID.DIZ", c.diz);
    import_description(state);
    EXPECT_EQ(updesc_text(), Head + c.expected + "\r\n") << c.caller;
  }
}

TEST_F(DescriptionImport, LineEndsAndTheCtrlZEnd) {
  struct Case {
    std::string diz, expected_lines;  // the lines after Head
  } cases[] = {
      {"A\nB\nC", "A\r\n" + Indent + "B\r\n" + Indent + "C\r\n"},
      {"A\rB\r\n\r\nD", "A\r\n" + Indent + "B\r\n" + Indent + "\r\n" + Indent + "D\r\n"},
      {"A\r\nB\r\n\x1a"
       "C\r\n",
       "A\r\n" + Indent + "B\r\n"},
      {"A\r\nB\x1a"
       "C\r\n",
       "A\r\n" + Indent +
           "B\x1a"
           "C\r\n"},
      {"\x1a"
       "A\r\n",
       "\r\n"},
      {"", "\r\n"},
      {std::string("N\0L\r\n", 5), std::string("N\0L\r\n", 5)},
  };
  for (const Case& c : cases) {
    updesc(updesc_line("x") + "\r\n");
    work_file("FILE_ID.DIZ", c.diz);
    import_description(state);
    EXPECT_EQ(updesc_text(), Head + c.expected_lines) << testing::PrintToString(c.diz);
  }
}

TEST_F(DescriptionImport, TheHeadIsPaddedToItsColumnsSoTheNameAndSizeNeverLandOnTheText) {
  // Missing, or a first line shorter than the 33 head columns: the head is
  // what there was of it, padded with blanks; the name and size written at
  // the end of the pass then land in the head, not on the description.
  const struct {
    const char* name;
    bool present;
    std::string first_line;
    std::string head;
  } cases[] = {
      {"missing", false, "", std::string(33, ' ')},
      {"empty", true, "", std::string(33, ' ')},
      {"short", true, "SHORT.ZIP", "SHORT.ZIP" + std::string(24, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(test_drive_c() / "DI/UPDESC");
    if (c.present) updesc(c.first_line + "\r\n");
    work_file("FILE_ID.DIZ", "Description of the archive\r\n");
    state.upload_name = "DEMO.ZIP";
    import_description(state);
    EXPECT_EQ(updesc_text(), c.head + "Description of the archive\r\n");
    update_description(state);
    const std::string after = updesc_text();
    EXPECT_EQ(after.substr(0, 12), "DEMO.ZIP    ");
    EXPECT_EQ(after.substr(33), "Description of the archive\r\n");
  }
}

TEST_F(DescriptionImport, EachLineIsCutAtItsWidthAndNoMoreLinesAreTaken) {
  // Lines of a megabyte (and none that ends at all) are read through, never
  // held, and each gives at most 255 characters of UPDESC text.
  const std::string megabyte(1 << 20, 'm');
  std::string diz;
  for (int i = 0; i < 30; ++i) diz += megabyte + "\r\n";
  updesc(updesc_line("x") + "\r\n");
  work_file("FILE_ID.DIZ", diz + megabyte);
  import_description(state);
  std::string expected = Head + std::string(255, 'm') + "\r\n";
  for (int i = 0; i < 25; ++i) expected += Indent + std::string(255, 'm') + "\r\n";
  EXPECT_EQ(updesc_text(), expected);

  // A line of exactly 255 characters stays whole; the marker rule still
  // keeps 45.
  work_file("FILE_ID.DIZ", std::string(255, 'a') + "\r\n" + std::string(256, 'b') + "\r\n");
  updesc(updesc_line("/") + "\r\n");
  import_description(state);
  EXPECT_EQ(updesc_text(),
            Head + "/" + std::string(45, 'a') + "\r\n" + Indent + std::string(255, 'b') + "\r\n");
}

// A CR LF split over two 4,096-byte reads is one line end: the CR ends one
// block, the LF starts the next. The same reader takes UPDESC apart for the
// FILE_ID.DIZ made from it.
TEST_F(DescriptionImport, ALineEndAcrossTwoReadsIsOneLineEnd) {
  updesc(updesc_line("x") + "\r\n");
  const std::string long_line(4095, 'A');
  work_file("FILE_ID.DIZ", long_line + "\r\nSECOND\r\nTHIRD\r\n");
  import_description(state);
  // The long line is cut at the 255 characters a description line may have.
  EXPECT_EQ(updesc_text(),
            Head + long_line.substr(0, 255) + "\r\n" + Indent + "SECOND\r\n" + Indent + "THIRD\r\n");

  fs::remove(test_drive_c() / "DI/WORK/FILE_ID.DIZ");
  const std::string description(4095 - 33, 'A');
  ASSERT_EQ(updesc_line(description).size(), 4095u);
  updesc(updesc_line(description) + "\r\n" + Indent + "SECOND\r\n" + Indent + "THIRD\r\n");
  state.config.make_file_id = true;
  import_description(state);
  EXPECT_EQ(read_host_file(test_drive_c() / "DI/WORK/FILE_ID.DIZ"),
            description.substr(0, 255) + "\r\nSECOND\r\nTHIRD\r\n");
}

TEST_F(DescriptionImport, MakesFileIdFromALongUpdesc) {
  const std::string caller =
      updesc_line("/ A long description of the upload") + "\r\n" + Indent + "with a second line\r\nshort\r\n";
  updesc(caller);
  state.config.make_file_id = true;
  import_description(state);
  // The add failed (no archiver), but the FILE_ID.DIZ in the work directory
  // is imported all the same.
  EXPECT_EQ(read_host_file(test_drive_c() / "DI/WORK/FILE_ID.DIZ"),
            "/ A long description of the upload\r\nwith a second line\r\n\r\n");
  EXPECT_EQ(state.imported_description, "FILE_ID.DIZ");
  EXPECT_GT(state.result_code, 0);
  EXPECT_EQ(updesc_text(), Head + "/ A long description of the upload\r\n" + Indent +
                               "with a second line\r\n" + Indent + "\r\n");
}

TEST_F(DescriptionImport, MakesNothingFromASmallUpdescOrWhenNotAsked) {
  const std::string forty = std::string(38, 'x') + "\r\n";
  ASSERT_EQ(forty.size(), 40u);
  struct Case {
    std::string text;
    bool make;
  } cases[] = {{forty, true}, {updesc_line("long enough to count") + "\r\n", false}};
  for (const Case& c : cases) {
    updesc(c.text);
    state.config.make_file_id = c.make;
    import_description(state);
    EXPECT_FALSE(work_exists("FILE_ID.DIZ"));
    EXPECT_EQ(updesc_text(), c.text);
    EXPECT_EQ(state.imported_description, "");
  }
  // No UPDESC at all.
  fs::remove(test_drive_c() / "DI/UPDESC");
  state.config.make_file_id = true;
  import_description(state);
  EXPECT_FALSE(work_exists("FILE_ID.DIZ"));
}

TEST_F(DescriptionImport, AFileIdThatCannotBeMadeEndsTheStage) {
  const std::string caller = updesc_line("A description long enough to be made into one") + "\r\n";
  updesc(caller);
  fs::create_directories(test_drive_c() / "DI/WORK/FILE_ID.DIZ");
  state.config.make_file_id = true;
  import_description(state);
  EXPECT_EQ(state.imported_description, "");
  EXPECT_EQ(updesc_text(), caller);
}

}  // namespace
