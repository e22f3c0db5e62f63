// sgtcheck's pieces: options, 8.3 names and aliases, the name an upload is
// given back under, the description's encodings and layouts, the exit status.
#include "sgtcheck/check.h"

#include <gtest/gtest.h>

TEST(CheckOptions, WordsAndTheirRefusals) {
  CheckOptions o;
  std::string error;
  // Values are accepted both after "=" and as the next word, and a lone "-" is a value for --json,
  // not an option. After "--" the dashes lose their meaning, so "--odd name.zip" is taken as the
  // upload.
  ASSERT_TRUE(parse_check_options(
      {"--config=/x/SGT.CFG", "--json", "-", "--caller", "John Public", "--screen", "--", "--odd name.zip"},
      &o, &error));
  EXPECT_EQ(o.config, "/x/SGT.CFG");
  EXPECT_EQ(o.json, "-");
  EXPECT_EQ(o.caller, "John Public");
  EXPECT_TRUE(o.screen);
  EXPECT_EQ(o.upload, "--odd name.zip");
  // Refused are no words at all, an option left without its value, an unknown option, two uploads,
  // an empty caller and an empty upload name.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {}, {"--json"}, {"--bogus", "a"}, {"a", "b"}, {"--caller=", "a"}, {""}}) {
    CheckOptions refused;
    EXPECT_FALSE(parse_check_options(words, &refused, &error)) << (words.empty() ? "" : words[0]);
    EXPECT_FALSE(error.empty());
  }
}

TEST(CheckNames, DosNamesAliasesAndTheNameGivenBack) {
  for (const char* name :
       {"DEMO.ZIP", "A", "12345678.ABC", "(X)~1.$$$", "NULL.ZIP", "COM5.ZIP", "LPT.ZIP", "CLOCK"})
    EXPECT_TRUE(is_dos_name(name)) << name;
  for (const char* name :
       {"demo.zip", "123456789.ZIP", "A.ABCD", "A.B.C", ".ZIP", "A B.ZIP", "A.", "A\xff.ZIP", "NUL", "CON",
        "AUX", "PRN", "COM1.ZIP", "LPT1.ZIP", "NUL.ZIP", "CLOCK$", "COM2.ARJ", "LPT3"})
    EXPECT_FALSE(is_dos_name(name)) << name;
  EXPECT_EQ(alias_name("S0001234", "My Upload (2026).zip"), "S0001234.ZIP");
  EXPECT_EQ(alias_name("S0001234", "archive.tar.gz"), "S0001234.GZ");
  EXPECT_EQ(alias_name("S0001234", "odd.z p+"), "S0001234.Z_P");
  EXPECT_EQ(alias_name("S0001234", "README"), "S0001234");
  EXPECT_EQ(alias_name("S0001234", ".hidden"), "S0001234");
  const struct {
    const char* own;
    const char* now;
    const char* back;
  } cases[] = {
      {"My Upload (2026).zip", "S0001234.ZIP", "My Upload (2026).zip"},
      {"My Upload (2026).zip", "S0001234.ARJ", "My Upload (2026).arj"},
      {"MY UPLOAD.ZIP", "S0001234.LZH", "MY UPLOAD.LZH"},
      {"notes", "S0001234.ZIP", "notes.zip"},
      {"a.b.zip", "S0001234.ARJ", "a.b.arj"},
      {"DEMO.ZIP", "DEMO.ARJ", "DEMO.ARJ"},
  };
  for (const auto& c : cases) EXPECT_EQ(given_back_name(c.own, c.now), c.back) << c.own << " " << c.now;
}

TEST(CheckDescription, Utf8AndCodePage437ComeBackInTheirOwnForm) {
  const DescriptionText utf8 = read_description("Caf\xc3\xa9 \xe2\x96\x91\r\nline\x07two\r\n\r\n");
  EXPECT_TRUE(utf8.utf8);
  EXPECT_TRUE(utf8.crlf);
  // Lines are held in code page 437 whatever the input was: the two UTF-8 bytes c3 a9 become 82.
  // The control byte turns into a space and the blank last line is dropped.
  EXPECT_EQ(utf8.lines, (std::vector<std::string>{"Caf\x82 \xb0", "line two"}));
  EXPECT_EQ(write_description(utf8, {"Caf\xc3\xa9", "x"}), "Caf\xc3\xa9\r\nx\r\n");
  const DescriptionText cp437 = read_description("Caf\x82 \xb0\n");
  EXPECT_FALSE(cp437.utf8);
  EXPECT_EQ(cp437.lines, std::vector<std::string>{"Caf\x82 \xb0"});
  // New lines are passed in as UTF-8 and converted to the encoding and line ending that were read,
  // here code page 437 with a bare newline.
  EXPECT_EQ(write_description(cp437, {"Caf\xc3\xa9 \xe2\x96\x91"}), "Caf\x82 \xb0\n");
  const std::string updesc = updesc_text("S0001234.ZIP", "12-21-26", {"First", "Second"});
  EXPECT_EQ(updesc, "S0001234.ZIP           12-21-26  First\r\n" + std::string(31, ' ') + "| Second\r\n");
  // 12 characters of name, 11 spaces, 8 of date and 2 spaces make 33; 31 spaces and "| " make 33
  // too, so later lines align with the first.
  EXPECT_EQ(updesc.find("First"), 33u);  // column 34
}

TEST(CheckDescription, ABoardsCodePage437IsNeverTakenForUtf8) {
  // C3 A9 is "├⌐" in code page 437 and "é" in UTF-8.
  const DescriptionText kept = read_description("\xc3\xa9 box", true);
  EXPECT_FALSE(kept.utf8);
  EXPECT_EQ(kept.lines, std::vector<std::string>{"\xc3\xa9 box"});
  EXPECT_EQ(read_description("\xc3\xa9 box").lines, std::vector<std::string>{"\x82 box"});
}

TEST(CheckStatus, OneStatusPerOutcomeAndNeverZeroUnlessPassed) {
  const struct {
    const char* verdict;
    const char* reason;
    int status;
  } cases[] = {
      {"passed", "", 0},
      {"rejected", "damaged", 1},
      {"infected", "virus", 2},
      {"not_allowed", "not_allowed", 3},
      {"error", "scanner_failed", 4},
      {"not_run", "usage", 64},
      {"not_run", "config", 78},
      {"not_run", "missing", 4},
      {"", "", 4},
  };
  for (const auto& c : cases) {
    VerdictRecord r;
    r.verdict = c.verdict;
    r.reason = c.reason;
    EXPECT_EQ(status_of_verdict(r), c.status) << c.verdict << " " << c.reason;
  }
  // Every reason a pass ends with, through the verdict it gives.
  const struct {
    const char* reason;
    int status;
  } reasons[] = {
      {"", 0},
      {"damaged", 1},
      {"unpack_limits", 1},
      {"too_old", 1},
      {"gif_resolution", 1},
      {"gif_damaged", 1},
      {"teledisk", 1},
      {"virus", 2},
      {"not_allowed", 3},
      {"scanner_failed", 4},
      {"work_directory", 4},
      {"stopped", 4},
      {"vanished", 4},
      {"config", 78},
      {"usage", 64},
      {"missing", 4},
  };
  for (const auto& c : reasons) {
    VerdictRecord r;
    r.reason = c.reason;
    r.verdict = verdict_of_reason(c.reason);
    EXPECT_EQ(status_of_verdict(r), c.status) << c.reason;
  }
}

TEST(CheckNodeRecord, TheCallerAndTheLine) {
  const std::string remote = node_record_for("John Public", true);
  // The record has a fixed size, and the offsets below count on it. Names are stored in upper case
  // and padded with spaces, hence the blank after JOHN.
  ASSERT_EQ(remote.size(), 145u);
  EXPECT_EQ(remote.substr(18, 5), "38400");
  EXPECT_EQ(remote.substr(25, 5), "JOHN ");
  EXPECT_EQ(remote.substr(84, 12), "JOHN PUBLIC ");
  EXPECT_EQ(remote[125], '1');
  EXPECT_EQ(remote[128], '\0');
  EXPECT_EQ(node_record_for("x", false).substr(18, 5), "Local");
}

TEST(CheckBoards, EachBoardsWordsMakeTheUploadsPath) {
  const struct {
    const char* board;
    std::vector<std::string> words;
    const char* upload;  // nullptr: refused
  } cases[] = {
      // Synchronet's bare %F splits a path with blanks at them.
      {"synchronet", {"/bbs/up/My", "Upload", "(2026).zip"}, "/bbs/up/My Upload (2026).zip"},
      {"synchronet", {"/bbs/up/DEMO.ZIP"}, "/bbs/up/DEMO.ZIP"},
      {"wwiv", {"/bbs/files/", "demo.zip"}, "/bbs/files/demo.zip"},
      {"wwiv", {"/bbs/files", "demo.zip"}, "/bbs/files/demo.zip"},
      {"wwiv", {"/bbs/files/"}, nullptr},
      {"wwiv", {"/bbs/files/", "a", "b"}, nullptr},
      {"maximus", {"/max/file/", "DEMO", ".ZIP", "/max/misc", "1"}, "/max/file/DEMO.ZIP"},
      {"maximus", {"/max/file", "DEMO", "ZIP"}, "/max/file/DEMO.ZIP"},
      {"maximus", {"/max/file/", "README", "."}, "/max/file/README"},
      {"maximus", {"/max/file/", "DEMO"}, nullptr},
      {"mystic", {"/bbs/up/x.zip"}, "/bbs/up/x.zip"},
      {"mystic", {"/bbs/up/a", "b.zip"}, nullptr},
      {"generic", {"/bbs/up/a", "b.zip"}, nullptr},
  };
  for (const auto& c : cases) {
    CheckOptions o;
    std::string error;
    std::vector<std::string> words = {"--board", c.board};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const bool ok = parse_check_options(words, &o, &error);
    EXPECT_EQ(ok, c.upload != nullptr) << c.board << " " << error;
    if (ok && c.upload) {
      EXPECT_EQ(o.upload, c.upload) << c.board;
    }
    if (!ok) {
      EXPECT_FALSE(error.empty());
    }
  }
  CheckOptions o;
  std::string error;
  EXPECT_FALSE(parse_check_options({"--board", "pcboard", "x"}, &o, &error));
  EXPECT_NE(error.find("unknown board pcboard"), std::string::npos);
  // Only Synchronet says so in the environment, and only with both.
  EXPECT_EQ(board_from_environment(true, true), BoardProfile::Synchronet);
  EXPECT_EQ(board_from_environment(false, true), BoardProfile::Generic);
  EXPECT_EQ(board_from_environment(true, false), BoardProfile::Generic);
  // The environment's board is only a default: --board generic overrides it.
  CheckOptions preset;
  preset.board = BoardProfile::Synchronet;
  ASSERT_TRUE(parse_check_options({"--board=generic", "/up/x.zip"}, &preset, &error));
  EXPECT_EQ(preset.board, BoardProfile::Generic);
  EXPECT_TRUE(board_deletes_on_failure(BoardProfile::Synchronet));
  EXPECT_FALSE(board_deletes_on_failure(BoardProfile::Mystic));
  EXPECT_TRUE(board_reads_only_presence(BoardProfile::Wwiv));
  EXPECT_TRUE(board_reads_only_presence(BoardProfile::Maximus));
  EXPECT_FALSE(board_reads_only_presence(BoardProfile::Generic));
}

TEST(CheckNames, ADeviceStemIsNeverTakenAsTheUploadsDosName) {
  for (const char* name :
       {"NUL", "CON", "AUX", "PRN", "COM1.ZIP", "LPT1.ZIP", "NUL.ZIP", "CLOCK$", "COM2.ARJ"})
    EXPECT_FALSE(is_dos_name(name)) << name;
  for (const char* name : {"COM5.ZIP", "NULL.ZIP", "CONS", "LPT4"}) EXPECT_TRUE(is_dos_name(name)) << name;
  EXPECT_EQ(alias_name("S0001234", "COM1.ZIP"), "S0001234.ZIP");
}

TEST(CheckSynchronet, OneLineOfAtMost58CharactersInCodePage437) {
  const std::string long_line(70, 'x');
  EXPECT_EQ(synchronet_description_line({"  " + long_line + "  ", "second"}, {"caller"}),
            std::string(58, 'x'));
  EXPECT_EQ(synchronet_description_line({"", "  ", "Caf\xc3\xa9 \xe2\x96\x91 box"}, {"caller"}),
            "Caf\x82 \xb0 box");
  // Nothing in the finished description: the caller's own words.
  EXPECT_EQ(synchronet_description_line({}, {"", "Caf\x82 own"}), "Caf\x82 own");
  EXPECT_EQ(synchronet_description_line({"tab\there\x1b[1m"}, {}), "tab here [1m");
  EXPECT_EQ(synchronet_description_line({}, {}), "");
  // A cut in the middle of blanks leaves none at the end.
  EXPECT_EQ(synchronet_description_line({std::string(57, 'a') + "   b"}, {}), std::string(57, 'a'));
  EXPECT_EQ(first_line("DEMO.ZIP  \r\nmore"), "DEMO.ZIP");
  EXPECT_EQ(first_line("no line end"), "no line end");
  EXPECT_EQ(first_line("   "), "");
}

TEST(CheckRunRecord, WholeRecordsOnlyAndNamesOfEveryKind) {
  RunRecord r;
  r.pid = 4242;
  r.identity = "boot-id:12345";
  r.upload = "/bbs/up/odd\nname \\ with.zip";
  r.parked = "/bbs/work/S0001092/UP/S0001092.ZIP";
  r.own_parking = true;
  const std::string text = run_record_text(r);
  RunRecord back;
  ASSERT_TRUE(parse_run_record(text, &back));
  EXPECT_EQ(back.pid, 4242);
  EXPECT_EQ(back.identity, r.identity);
  EXPECT_EQ(back.upload, r.upload);
  EXPECT_EQ(back.parked, r.parked);
  EXPECT_TRUE(back.own_parking);
  // A record cut anywhere short of its end is not taken.
  for (size_t cut = 0; cut < text.size(); ++cut)
    EXPECT_FALSE(parse_run_record(text.substr(0, cut), &back)) << cut;
  for (const char* bad : {"pid=0\n", "pid=-1\n", "pid=12x\n", "pid=1234567890\n"}) {
    std::string broken = text;
    broken.replace(0, text.find('\n') + 1, bad);
    EXPECT_FALSE(parse_run_record(broken, &back)) << bad;
  }
  EXPECT_EQ(numbered_name("My Upload.zip", 0), "My Upload.zip");
  EXPECT_EQ(numbered_name("My Upload.zip", 2), "My Upload~2.zip");
  EXPECT_EQ(numbered_name(".hidden", 1), ".hidden~1");
  EXPECT_EQ(numbered_name("README", 3), "README~3");
}
