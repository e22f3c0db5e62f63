// QSPDRCVT's value reader, record layout and in-place conversion.
#include "list_converter/list_converter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "common/text_helpers.h"
#include "tests/support/dos_tree.h"

namespace {

std::vector<ListEntry> entries_of(const std::string& text) {
  static ValueReader reader;
  reader_from_memory(reader, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::vector<ListEntry> entries;
  ListEntry entry;
  while (!reader_at_end(reader) && read_entry(reader, &entry)) entries.push_back(entry);
  return entries;
}

std::string record_bytes(const ListEntry& entry) {
  const ListRecord record = make_record(entry);
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

std::string converted(const std::string& text) {
  std::string out;
  for (const auto& e : entries_of(text)) out += record_bytes(e);
  return out;
}

const std::string Zeros(9, '\0');

}  // namespace

TEST(ListRecordLayout, TheDocumentedEntryGivesItsSixtyBytes) {
  const std::string bytes = converted("ABC,XYZ,20,0,0,Some text,1,Y,0\r\n");
  const std::string expected =
      "ABC     "
      "XYZ         "
      "20 "
      "Y"
      "Some text               "
      "Y"
      "Y"
      "N" +
      Zeros;
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(bytes, expected);
}

TEST(ListRecordLayout, NumbersAndFlags) {
  struct Case {
    const char* value3;
    const char* stored;
  } cases[] = {
      {"1000", "100Y"},  {"0", "0  N"},     {"-5", "-5 Y"},   {"-1234", "-12Y"}, {"abc", "0  N"},
      {"70000", "446Y"}, {"65536", "0  N"}, {"&H10", "16 Y"}, {"32768", "-32Y"}, {"", "0  N"},
  };
  // However long the text, the number is what parse_number makes of all of it.
  const std::string long_one = std::string(70, '0') + "1";
  const std::string long_hex = "&H" + std::string(300, '0') + "1F";
  const std::string long_wrap = std::string(200, '9');
  for (const std::string& text : {long_one, long_hex, long_wrap}) {
    const std::string bytes = converted("A,B," + text + ",0,0,T," + text + ",X," + text + "\r\n");
    ASSERT_EQ(bytes.size(), 60u) << text;
    const int16_t value = int16_t(parse_number(text));
    EXPECT_EQ(bytes.substr(20, 4), (std::to_string(value) + "   ").substr(0, 3) + (value ? "Y" : "N"))
        << text;
    EXPECT_EQ(bytes[48], value ? 'Y' : 'N') << text;
  }
  EXPECT_EQ(converted("A,B," + long_one + ",0,0,T,0,X,0\r\n").substr(20, 4), "1  Y");
  for (const auto& k : cases) {
    const std::string bytes = converted(std::string("A,B,") + k.value3 + ",0,0,T,0,X,0\r\n");
    ASSERT_EQ(bytes.size(), 60u) << k.value3;
    EXPECT_EQ(bytes.substr(20, 4), k.stored) << k.value3;
  }
  // Value 7 and 9 give their flags; 4 and 5 may hold anything and are dropped.
  EXPECT_EQ(converted("A,B,1,junk,-99999,T,5,Q,-1\r\n").substr(48, 3), "YQY");
  EXPECT_EQ(converted("A,B,1,2,3,T,0,,0\r\n").substr(48, 3), "N N");  // empty value 8: a blank
}

TEST(ListValueReader, TextValues) {
  struct Case {
    const char* input;
    const char* value1;
    const char* value2;
  } cases[] = {
      {"\"A,B\",X,0,0,0,T,0,V,0", "A,B", "X"},
      {"   lead,  X  ,0,0,0,T,0,V,0", "lead", "X  "},
      {"\"quoted\" tail,X,0,0,0,T,0,V,0", "quoted", "X"},  // after the closing quote: dropped
      {"LONGER THAN EIGHT,TWELVE AND MORE,0,0,0,T,0,V,0", "LONGER THAN EIGHT", "TWELVE AND MORE"},
      {",,0,0,0,T,0,V,0", "", ""},
  };
  for (const auto& k : cases) {
    const auto entries = entries_of(k.input);
    ASSERT_EQ(entries.size(), 1u) << k.input;
    EXPECT_EQ(entries[0].value1, k.value1);
    EXPECT_EQ(entries[0].value2, k.value2);
  }
  const std::string with_nul("A\0B,C,0,0,0,T,0,V,0", 19);
  const auto entries = entries_of(with_nul);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].value1, std::string("A\0B", 3));
  EXPECT_EQ(record_bytes(entries[0]).substr(0, 8), std::string("A\0B     ", 8));
}

TEST(ListValueReader, EntriesSpanLinesAndTheLastIncompleteOneIsDropped) {
  // Values flow across line ends; LF-only and CR-only line ends both separate.
  EXPECT_EQ(entries_of("A,B,1,2,3\r\nT,1,X,1\r\nC,D,1,2,3,T,1,X,1").size(), 2u);
  EXPECT_EQ(entries_of("A,B,1,2,3,T,1,X,1\nC,D,1,2,3,T,1,X,1\n").size(), 2u);
  EXPECT_EQ(entries_of("A,B,1,2,3,T,1,X,1\rC,D,1,2,3,T,1,X,1\r").size(), 2u);
  EXPECT_EQ(entries_of("A,B,1,2,3,T,1,X,1\r\nC,D,1,2,3,T,1,X\r\n").size(), 1u);
  EXPECT_EQ(entries_of("").size(), 0u);
  EXPECT_EQ(entries_of("   ").size(), 0u);
  EXPECT_EQ(entries_of("A,B,1,2,3,T,1,X,1\r\n\r\n").size(), 1u);
  // Numbers end at a blank; what follows starts the next value.
  const auto e = entries_of("A,B,12 34 5,T,1,X,1");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].value3, 12);
  EXPECT_EQ(e[0].value4, 34);
  EXPECT_EQ(e[0].value5, 5);
  EXPECT_EQ(e[0].value6, "T");
}

TEST(ListValueReader, HostileInputEndsCleanly) {
  // A quote never closed swallows the rest; only what was complete is kept.
  EXPECT_EQ(entries_of("A,B,1,2,3,T,1,X,1\r\n\"open,B,1,2,3,T,1,X,1\r\n").size(), 1u);
  // Ten megabytes of commas: empty values, every nine an entry.
  const std::string commas(10 * 1024 * 1024, ',');
  EXPECT_EQ(entries_of(commas).size(), commas.size() / 9);
  // One endless value keeps only what can be stored.
  const auto e = entries_of(std::string(1 << 20, 'x') + ",B,1,2,3," + std::string(1 << 20, 'y') + ",1,X,1");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].value1.size(), MaxKeptText);
  EXPECT_EQ(e[0].value6.size(), MaxKeptText);
}

TEST(ListConverterCommandLine, NameIsTheTailWithoutLeadingBlanks) {
  EXPECT_EQ(input_name_of_tail(" \t LIST.TXT"), "LIST.TXT");
  EXPECT_EQ(input_name_of_tail(" My List.txt "), "My List.txt ");
  EXPECT_EQ(input_name_of_tail(""), "");
}

namespace {

class ListConverter : public DosTree {
 protected:
  std::string list_of(int entries) const {
    std::string text;
    for (int i = 0; i < entries; ++i)
      text += "N" + std::to_string(i) + ",X," + std::to_string(i % 7) + ",0,0,T,1,Y,0\r\n";
    return text;
  }
  // The converter's messages go to standard error; standard output stays
  // empty whatever happens.
  int run(const std::string& name) { return run_tail(name); }
  int run_tail(const std::string& tail) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = convert_list_of_tail(tail);
    output_ = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return code;
  }
  std::string output_;
};

}  // namespace

TEST_F(ListConverter, ConvertsInPlaceAndRemovesTheTemporaryFile) {
  const std::string text = list_of(500);
  write_host("LISTS/SPEED.LST", text);
  // A left-over temporary file (beside the input, where it is made) longer
  // than the result must not leak into it.
  write_host("LISTS/QSDRCVT.$$$", std::string(100000, '#'));
  EXPECT_EQ(run("LISTS\\SPEED.LST"), 0);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(read_host("LISTS/SPEED.LST"), converted(text));
  EXPECT_EQ(read_host("LISTS/SPEED.LST").size(), 500u * 60);
  EXPECT_FALSE(host_exists("LISTS/QSDRCVT.$$$"));
  EXPECT_FALSE(host_exists("QSDRCVT.$$$"));

  write_host("EMPTY.LST", "");
  EXPECT_EQ(run("C:\\EMPTY.LST"), 0);
  EXPECT_EQ(read_host("EMPTY.LST"), "");
}

TEST_F(ListConverter, MissingInputGivesTheMessageAndTouchesNothing) {
  EXPECT_EQ(run("NONE.LST"), 1);
  EXPECT_EQ(output_, "\r\nError opening `NONE.LST'.\r\n");
  EXPECT_FALSE(host_exists("QSDRCVT.$$$"));
}

// A host path that cannot be opened as a DOS path gets the DOS name of the
// file, or the word that no drive holds it.
TEST_F(ListConverter, AHostPathGetsItsDosName) {
  write_host("LISTS/SPEED.LST", list_of(1));
  const std::string host = c() + "/LISTS/SPEED.LST";
  EXPECT_EQ(run(host), 1);
  EXPECT_EQ(output_,
            "\r\nError opening `" + host +
                "'.\r\n(FILE is a DOS path through SGT_DRIVES; this host file is C:\\LISTS\\SPEED.LST)\r\n");
  EXPECT_EQ(run("/nowhere/at/all.lst"), 1);
  EXPECT_NE(output_.find("no drive of C="), std::string::npos) << output_;
  EXPECT_EQ(read_host("LISTS/SPEED.LST"), list_of(1));
}

TEST_F(ListConverter, TheTemporaryFileItselfIsNeverTheInput) {
  write_host("QSDRCVT.$$$", list_of(3));
  EXPECT_EQ(run("qsdrcvt.$$$"), 1);
  EXPECT_EQ(read_host("QSDRCVT.$$$"), list_of(3));
}

TEST_F(ListConverter, FullDiskWhileConvertingLeavesTheInput) {
  const std::string text = list_of(1000);
  write_host("BIG.LST", text);
  host_files_set_write_limit(10000);
  EXPECT_EQ(run("BIG.LST"), 1);
  host_files_set_write_limit(-1);
  EXPECT_EQ(output_, "\r\nError writing `QSDRCVT.$$$'; `BIG.LST' is unchanged.\r\n");
  EXPECT_EQ(read_host("BIG.LST"), text);
  EXPECT_FALSE(host_exists("QSDRCVT.$$$"));
}

TEST_F(ListConverter, TheInputIsReplacedWholeOrNotAtAll) {
  // Room for the records alone: they are written once, beside the input, and
  // renamed over it; nothing is copied back that could be cut short.
  const std::string text = list_of(200);  // 12,000 bytes of records
  write_host("BIG.LST", text);
  host_files_set_write_limit(12000);
  EXPECT_EQ(run("BIG.LST"), 0);
  host_files_set_write_limit(-1);
  EXPECT_EQ(read_host("BIG.LST"), converted(text));
  EXPECT_FALSE(host_exists("QSDRCVT.$$$"));

  // A read-only input is not replaced: it stays as it was, and no converted
  // copy is left lying about.
  write_host("RO.LST", text);
  chmod((c() + "/RO.LST").c_str(), 0444);
  EXPECT_EQ(run("RO.LST"), 1);
  EXPECT_EQ(output_, "\r\nError replacing `RO.LST'; it is unchanged.\r\n");
  EXPECT_EQ(read_host("RO.LST"), text);
  EXPECT_FALSE(host_exists("QSDRCVT.$$$"));
}

TEST_F(ListConverter, AListThatYieldsNoEntryIsLeftAsItWas) {
  // Plain words, a list converted already, blanks alone: each is not empty
  // and gives no entry, so it stays byte for byte and the message says why.
  const std::string records = converted(list_of(3));
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"plain words", "alpha beta gamma\r\ndelta\r\nepsilon zeta\r\n"},
      {"converted already", records},
      {"eight values", "A,B,1,2,3,T,1,X\r\n"},
      {"blanks", "     "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_host("WORDS.LST", c.text);
    EXPECT_EQ(run("WORDS.LST"), 1);
    EXPECT_EQ(output_,
              "\r\n`WORDS.LST' holds no entry of nine comma-separated values (plain text, or a list "
              "converted already?); it is unchanged.\r\n");
    EXPECT_EQ(read_host("WORDS.LST"), c.text);
    EXPECT_FALSE(host_exists("QSDRCVT.$$$"));
  }
}

TEST_F(ListConverter, ALastEntryCutShortIsDroppedAndSaidSo) {
  const std::string text = list_of(2) + "LAST,ENTRY,1,2,3,4,5,6\r\n";
  write_host("CUT.LST", text);
  EXPECT_EQ(run("CUT.LST"), 0);
  EXPECT_EQ(output_, "\r\nThe last entry of `CUT.LST' has 8 of its nine values; it was dropped.\r\n");
  EXPECT_EQ(read_host("CUT.LST"), converted(list_of(2)));

  // Blanks, empty lines or DOS's ^Z after the last whole entry are no entry
  // at all: nothing to say. Commas or any text begin one.
  const struct {
    const char* tail;
    const char* said;  // "" for nothing
  } tails[] = {
      {"   ", ""},
      {"\r\n", ""},
      {"\n", ""},
      {"\r\n\r\n\r\n", ""},
      {"  \r\n  \r\n", ""},
      {"\x1a", ""},
      {"\r\n\x1a", ""},
      {",,\r\n", "has 3 of its nine values"},
      {"LAST\r\n", "has 1 of its nine values"},
      {"\r\nLAST", "has 2 of its nine values"},
  };
  for (const auto& t : tails) {
    SCOPED_TRACE(testing::PrintToString(std::string(t.tail)));
    write_host("TAIL.LST", list_of(2) + t.tail);
    EXPECT_EQ(run("TAIL.LST"), 0);
    if (*t.said == '\0')
      EXPECT_EQ(output_, "");
    else
      EXPECT_NE(output_.find(t.said), std::string::npos) << output_;
    EXPECT_EQ(read_host("TAIL.LST"), converted(list_of(2)));
  }
}

TEST_F(ListConverter, NoNameGivesTheUsageLine) {
  for (const char* tail : {"", "   \t "}) {
    EXPECT_EQ(run_tail(tail), 2);
    EXPECT_EQ(output_,
              "\r\nUsage: qspdrcvt FILE   (FILE: the list to convert in place; qspdrcvt --help tells "
              "more)\r\n");
  }
  EXPECT_FALSE(host_exists("QSDRCVT.$$$"));
}
