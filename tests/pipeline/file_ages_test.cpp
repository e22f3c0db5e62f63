// The file age rule: day numbers, date texts, the percentage verdict, and the
// walk over a real work directory on drive C:.
#include "tester/pipeline/file_ages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos_files.h"
#include "platform/host_files.h"
#include "tests/pipeline/test_machine.h"

namespace fs = std::filesystem;

namespace {

uint16_t date(int year, int month, int day) { return dos_pack_date(year, month, day); }

TEST(FileAgeNumbers, MonthAndDayNumbersOrderByYearAndMonth) {
  EXPECT_EQ(month_number(date(1992, 12, 5)), 1992 * 365 + 360);
  EXPECT_EQ(day_number(date(1992, 12, 5)), 1992 * 365 + 365);
  // 31 January and 1 February share a day number, never a month number.
  EXPECT_EQ(day_number(date(1993, 1, 31)), day_number(date(1993, 2, 1)));
  EXPECT_LT(month_number(date(1993, 1, 31)), month_number(date(1993, 2, 1)));
  EXPECT_LT(month_number(date(1992, 12, 31)), month_number(date(1993, 1, 1)));
}

TEST(FileAgeNumbers, DateTextIsMonthDayAndTwoDigitYear) {
  EXPECT_EQ(date_text(date(1992, 3, 7)), "03/07/92");
  EXPECT_EQ(date_text(date(2001, 12, 31)), "12/31/01");
  EXPECT_EQ(date_text(date(1980, 1, 1)), "01/01/80");
  EXPECT_EQ(date_text(date(2107, 10, 9)), "10/09/07");
}

TEST(FileAgeVerdict, PercentageCutTowardZeroMustExceedTheAllowedShare) {
  struct Case {
    int64_t overage, total;
    int32_t allowed;
    bool fails;
  };
  const Case cases[] = {
      {3, 10, 30, false}, {3, 10, 29, true},        {1, 3, 33, false},    {1, 10, 0, true},
      {1, 101, 0, false}, {0, 10, 0, false},        {10, 10, 100, false}, {0, 0, 0, false},
      {10, 10, 99, true}, {40000, 40000, 99, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(too_many_old_files(c.overage, c.total, c.allowed), c.fails)
        << c.overage << " of " << c.total << " allowed " << c.allowed;
}

TEST(FileAgeDating, OverageBelowTheMonthAndFirstDateKeepsEqualDayNumbers) {
  RunState state;
  state.config.oldest_day_number = 1993 * 365 + 30;  // January 1993
  EXPECT_TRUE(date_file(state, date(1992, 12, 31)));
  EXPECT_FALSE(date_file(state, date(1993, 1, 1)));
  EXPECT_FALSE(date_file(state, date(1993, 1, 31)));
  EXPECT_FALSE(date_file(state, date(1993, 2, 1)));  // same day number: the text stays
  EXPECT_EQ(state.overage_count, 1);
  EXPECT_EQ(state.oldest_file_text, "12/31/92");
  EXPECT_EQ(state.newest_file_text, "01/31/93");
}

class FileAgeWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test_drive_c() / "AGES";
    fs::remove_all(root);
    fs::create_directories(root);
    state.config.oldest_day_number = 1993 * 365 + 30;
    state.config.overage_value = 100;
    ASSERT_EQ(dos_chdir("C:\\AGES"), dos_ok);
  }
  void TearDown() override { dos_chdir("C:\\"); }
  void file(const std::string& relative, int year, int month, int day) {
    const fs::path path = write_c_file("AGES/" + relative, "x");
    const int64_t seconds = host_time_from_local(HostLocalTime{year, month, day, 12, 0, 0});
    const fs::file_time_type when =
        fs::file_time_type::clock::now() +
        std::chrono::seconds(seconds - std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
    fs::last_write_time(path, when);
  }
  fs::path root;
  RunState state;
};

TEST_F(FileAgeWalk, EveryLevelIsCountedAndDatedAndTheDescriptionOnlyCounted) {
  file("NEW.TXT", 1995, 6, 1);
  file("FILE_ID.DIZ", 1985, 1, 1);  // imported: counted, not dated
  file("SUB/OLD.TXT", 1990, 5, 5);
  file("SUB/DEEP/DEEPER/OLDEST.TXT", 1988, 2, 3);
  file("SUB/DEEP/NEWEST.TXT", 1999, 9, 9);
  file("OTHER/FILE_ID.DIZ", 1987, 7, 7);  // not the imported one: dated
  fs::create_directories(root / "EMPTY");
  state.imported_description = "FILE_ID.DIZ";
  state.file_count = 2;  // what an earlier listing said; the walk counts itself
  check_file_ages(state);
  EXPECT_EQ(state.file_count, 6);
  EXPECT_EQ(state.overage_count, 3);
  EXPECT_EQ(state.oldest_file_text, "07/07/87");  // the description in OTHER
  EXPECT_EQ(state.newest_file_text, "09/09/99");
}

TEST_F(FileAgeWalk, AnEmptyWorkDirectoryPassesWithNoDates) {
  state.config.overage_value = 0;
  check_file_ages(state);  // returns: no file, no verdict against it
  EXPECT_EQ(state.file_count, 0);
  EXPECT_EQ(state.oldest_file_text, "");
  EXPECT_EQ(state.newest_file_text, "");
}

TEST_F(FileAgeWalk, HiddenAndReadOnlyFilesCount) {
  file("HIDDEN.TXT", 1990, 1, 1);
  file("LOCKED.TXT", 1991, 1, 1);
  ASSERT_EQ(dos_set_attributes("C:\\AGES\\HIDDEN.TXT", AttrHidden), dos_ok);
  ASSERT_EQ(dos_set_attributes("C:\\AGES\\LOCKED.TXT", AttrReadOnly), dos_ok);
  check_file_ages(state);
  EXPECT_EQ(state.file_count, 2);
  EXPECT_EQ(state.overage_count, 2);
}

}  // namespace
