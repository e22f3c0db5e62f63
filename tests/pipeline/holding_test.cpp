// move_to_holding over real files on drive C:: where the upload goes, what
// the reject listing gets, and that a failed copy never loses the upload.
#include "tester/pipeline/holding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "tests/pipeline/test_machine.h"

namespace fs = std::filesystem;

namespace {

const std::string Report =
    std::string(31, ' ') + "| (NOTES.TXT) is a test.\r\n" + std::string(31, ' ') + "| Second line.";
const std::string Upload(1234, 'u');
const std::string Description =
    "NOTES.TXT                       Notes of the test\r\n" + std::string(31, ' ') + "| more description\r\n";

class MoveToHolding : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(test_drive_c() / "MTH");
    write_c_file("MTH/UP/NOTES.TXT", Upload);
    write_c_file("MTH/PCB/UPDESC", Description);
    fs::create_directories(test_drive_c() / "MTH/HOLD");
    state.test_file = "C:\\MTH\\UP\\NOTES.TXT";
    state.upload_dir = "C:\\MTH\\UP\\";
    state.upload_name = "NOTES.TXT";
    state.updesc_path = "C:\\MTH\\PCB\\UPDESC";
    state.config.reject_listing = "C:\\MTH\\PCB\\REJECTS.TXT";
    state.report_text = Report;
  }
  std::string host(const std::string& relative) { return read_host_file(test_drive_c() / "MTH" / relative); }
  bool exists(const std::string& relative) { return fs::exists(test_drive_c() / "MTH" / relative); }
  std::string entry(const std::string& description, int32_t size, const std::string& report = Report) {
    std::string text = description;
    put_size_field(text, size);
    return report.empty() ? text : text + report + "\r\n";
  }

  RunState state;
};

TEST_F(MoveToHolding, MovesTheUploadAndFilesItsEntry) {
  write_c_file("MTH/PCB/REJECTS.TXT", "OLDER ENTRY\r\n");
  move_to_holding(state, "C:\\MTH\\HOLD");
  EXPECT_FALSE(exists("UP/NOTES.TXT"));
  EXPECT_EQ(host("HOLD/NOTES.TXT"), Upload);
  EXPECT_EQ(host("PCB/REJECTS.TXT"), "OLDER ENTRY\r\n" + entry(Description, 1234));
  EXPECT_EQ(host("PCB/REJECTS.TXT").substr(13 + 14, 7), "   1234");
  EXPECT_EQ(host("PCB/UPDESC"), Description);
  EXPECT_TRUE(state.report_text.empty());
}

TEST_F(MoveToHolding, NeverWritesOverAnEarlierRejectOfTheSameName) {
  // Two callers' NOTES.TXT held before; a long name keeps its 8.3 form.
  const std::string earlier(99999, 'o');
  write_c_file("MTH/HOLD/NOTES.TXT", earlier);
  write_c_file("MTH/HOLD/NOTES~1.TXT", earlier);
  move_to_holding(state, "C:\\MTH\\HOLD");
  EXPECT_FALSE(exists("UP/NOTES.TXT"));
  EXPECT_EQ(host("HOLD/NOTES.TXT"), earlier);
  EXPECT_EQ(host("HOLD/NOTES~1.TXT"), earlier);
  EXPECT_EQ(host("HOLD/NOTES~2.TXT"), Upload);
  const std::string held = std::string(31, ' ') + "| Held as NOTES~2.TXT: a file named NOTES.TXT was\r\n" +
                           std::string(31, ' ') + "| held before.";
  EXPECT_EQ(host("PCB/REJECTS.TXT"), entry(Description, 1234, Report + "\r\n" + held));

  state.upload_name = "LONGNAME.ZIP";
  state.test_file = "C:\\MTH\\UP\\LONGNAME.ZIP";
  write_c_file("MTH/UP/LONGNAME.ZIP", Upload);
  write_c_file("MTH/HOLD/LONGNAME.ZIP", earlier);
  move_to_holding(state, "C:\\MTH\\HOLD");
  EXPECT_EQ(host("HOLD/LONGNA~1.ZIP"), Upload);
  EXPECT_EQ(host("HOLD/LONGNAME.ZIP"), earlier);
}

TEST_F(MoveToHolding, AlreadyInPlaceWhenTheDirectoriesMatchInAnyCase) {
  move_to_holding(state, "c:\\mth\\up");
  EXPECT_EQ(host("UP/NOTES.TXT"), Upload);
  EXPECT_EQ(host("PCB/REJECTS.TXT"), entry(Description, 1234));
}

TEST_F(MoveToHolding, ACopyOntoItselfNeverEmptiesTheUpload) {
  move_to_holding(state, "C:\\MTH\\HOLD\\..\\UP");
  EXPECT_EQ(host("UP/NOTES.TXT"), Upload);
  EXPECT_EQ(host("PCB/REJECTS.TXT"), entry(Description, 1234));
}

TEST_F(MoveToHolding, MissingUploadDoesNothing) {
  fs::remove(test_drive_c() / "MTH/UP/NOTES.TXT");
  move_to_holding(state, "C:\\MTH\\HOLD");
  EXPECT_FALSE(exists("PCB/REJECTS.TXT"));
  EXPECT_EQ(state.report_text, Report);
}

TEST_F(MoveToHolding, FailedCopyLeavesTheUploadAndStillFilesTheEntry) {
  // No such holding directory; then a directory in the way of the copy.
  move_to_holding(state, "C:\\MTH\\NOSUCH");
  EXPECT_EQ(host("UP/NOTES.TXT"), Upload);
  EXPECT_EQ(host("PCB/REJECTS.TXT"), entry(Description, 1234));

  // A directory in the way: the upload takes the free name beside it.
  fs::create_directories(test_drive_c() / "MTH/HOLD/NOTES.TXT");
  state.report_text = Report;
  move_to_holding(state, "C:\\MTH\\HOLD");
  EXPECT_FALSE(exists("UP/NOTES.TXT"));
  EXPECT_EQ(host("HOLD/NOTES~1.TXT"), Upload);
  EXPECT_TRUE(fs::is_directory(test_drive_c() / "MTH/HOLD/NOTES.TXT"));
}

TEST_F(MoveToHolding, MissingUpdescIsCreatedEmpty) {
  fs::remove(test_drive_c() / "MTH/PCB/UPDESC");
  move_to_holding(state, "C:\\MTH\\HOLD");
  EXPECT_TRUE(exists("PCB/UPDESC"));
  EXPECT_EQ(host("PCB/UPDESC"), "");
  EXPECT_EQ(host("PCB/REJECTS.TXT"), Report + "\r\n");
}

TEST_F(MoveToHolding, NoListingConfigured) {
  state.config.reject_listing.clear();
  move_to_holding(state, "C:\\MTH\\HOLD");
  EXPECT_EQ(host("HOLD/NOTES.TXT"), Upload);
  EXPECT_TRUE(state.report_text.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(test_drive_c() / "MTH/PCB"), fs::directory_iterator()), 1);
}

TEST_F(MoveToHolding, EmptyReportAddsNoLineEnd) {
  state.report_text.clear();
  move_to_holding(state, "C:\\MTH\\HOLD");
  EXPECT_EQ(host("PCB/REJECTS.TXT"), entry(Description, 1234, ""));
}

TEST_F(MoveToHolding, SizeFieldOfShortAndLongDescriptions) {
  // Sizes of the description around the 21 bytes of the size field and
  // around the block size of the stream.
  for (size_t length : {0, 5, 14, 15, 18, 20, 21, 22, 4095, 4096, 4097, 8200, 300000}) {
    std::string description;
    for (size_t i = 0; i < length; ++i) description.push_back(static_cast<char>('A' + i % 26));
    write_c_file("MTH/PCB/UPDESC", description);
    write_c_file("MTH/UP/NOTES.TXT", Upload);
    fs::remove(test_drive_c() / "MTH/PCB/REJECTS.TXT");
    fs::remove(test_drive_c() / "MTH/HOLD/NOTES.TXT");
    state.report_text = Report;
    move_to_holding(state, "C:\\MTH\\HOLD");
    EXPECT_EQ(host("PCB/REJECTS.TXT"), entry(description, 1234)) << length;
  }
}

TEST_F(MoveToHolding, AListingThatIsTheUpdescFileGrowsOnce) {
  state.config.reject_listing = state.updesc_path;
  move_to_holding(state, "C:\\MTH\\HOLD");
  EXPECT_EQ(host("PCB/UPDESC"), Description + entry(Description, 1234));
}

}  // namespace
