// The scanner's command line, the report of a find, the words for a scan
// that failed, and the scan of a plain upload through a copy in the work
// directory.
#include "tester/pipeline/virus_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/scan_results.h"
#include "platform/dos_files.h"
#include "tester/callerio/renderer.h"
#include "tests/pipeline/test_machine.h"

namespace {

TEST(ScanCommandLine, TheLongTailOnlyForAPathHoldingScanExe) {
  struct Case {
    const char* scanner;
    const char* options;
    const char* line;
  };
  const Case cases[] = {
      {"C:\\SCAN\\SCAN.EXE", "/NOMEM", "C:\\SCAN\\SCAN.EXE C:\\WORK\\*.* /A /SUB /NOMEM"},
      {"C:\\SCAN\\SCAN.EXE", "", "C:\\SCAN\\SCAN.EXE C:\\WORK\\*.* /A /SUB "},
      {"C:\\TOOLS\\VSCAN.EXE", "", "C:\\TOOLS\\VSCAN.EXE C:\\WORK\\*.* /A /SUB "},
      {"c:\\scan\\scan.exe", "", "c:\\scan\\scan.exe C:\\WORK\\*.* "},
      {"C:\\AV\\CHECK.COM", "-R", "C:\\AV\\CHECK.COM C:\\WORK\\*.* -R"},
  };
  for (const Case& c : cases) {
    Config config;
    config.scanner_path = c.scanner;
    config.scan_options = c.options;
    config.work_dir = "C:\\WORK";
    EXPECT_EQ(scan_command_line(config), c.line);
  }
}

TEST(ScanCopyName, ThePlainNameOnlySoTheCopyStaysInTheWorkDirectory) {
  EXPECT_EQ(scan_copy_name("PROGRAM.EXE"), "PROGRAM.EXE");
  EXPECT_EQ(scan_copy_name("../PCB/SGT.CFG"), "SGT.CFG");
  EXPECT_EQ(scan_copy_name("D:X.COM"), "X.COM");
  EXPECT_EQ(scan_copy_name(".."), "UPLOAD");
  EXPECT_EQ(scan_copy_name("SUB/"), "UPLOAD");
}

TEST(VirusReport, TimeDateAndCallerInTwoContinuationLines) {
  RunState state;
  state.caller_name = "John Public";
  const std::string indent(31, ' ');
  EXPECT_EQ(virus_report_text(state, DosDate{1993, 3, 17}, DosTime{14, 5, 59}),
            indent + "| 14:05 (03/17/93)  'John Public' U/L'd a\r\n" + indent + "| Virus-Infected Program!");
  EXPECT_EQ(virus_report_text(state, DosDate{2001, 1, 2}, DosTime{0, 0, 0}).substr(31, 19),
            "| 00:00 (01/02/01) ");
}

// Each failure names its own cause, in lines that fit the status field and
// the listing's continuation layout, and the operator's note says what to do.
TEST(ScanFailure, EachResultHasItsOwnWordsThatFit) {
  struct Case {
    int result;
    const char* status;
    const char* action;  // in the listing and in the note
  } const cases[] = {
      {ScanResultNoDatabase, "Scanner Failed: No Signature Database", "freshclam"},
      {ScanResultNotInstalled, "Scanner Failed: ClamAV Not Installed", "nstall clamav"},
      {ScanResultDaemonFailed, "Scanner Failed: clamd Gave No Answer", "stop it"},
      {ScanResultEncrypted, "Scan Incomplete: Encrypted Archive", "encrypted archive"},
      {ScanResultBeyondLimits, "Scan Incomplete: File Past Limits", "limits"},
      {ScanResultError, "Scanner Failed: ClamAV Error", "by hand"},
      {ScanResultBadCommand, "Scanner Failed: Bad Command Line", "lines 16 and 17"},
      {ScanResultNotCopied, "Not Scanned: Work DIR Copy Failed", "space"},
      {5, "Scanner Failed: Not Started", "line 16"},
      {137, "Scanner Failed: Result 137", "by hand"},
  };
  std::set<std::string> statuses;
  for (const Case& c : cases) {
    const ScanFailure f = scan_failure_for(c.result);
    EXPECT_EQ(f.status, c.status);
    statuses.insert(f.status);
    // The status field is 63 columns wide.
    EXPECT_LE((f.status + ". Moving to Holding DIR").size(), 63u) << f.status;
    std::string listing;
    for (const std::string& line : f.report_lines) {
      EXPECT_LE(31 + 2 + line.size(), 79u) << line;
      listing += line + " ";
    }
    EXPECT_NE(listing.find(c.action), std::string::npos) << listing;
    EXPECT_NE(f.note.find(c.action), std::string::npos) << f.note;
    // The listing never calls it a virus, and the status never claims a find.
    EXPECT_EQ(listing.find("Virus-Infected"), std::string::npos);
  }
  EXPECT_EQ(statuses.size(), std::size(cases));
}

// A plain upload is scanned through a copy in the work directory, which the
// scan takes away again: after a clean scan the work directory is as empty as
// before and the upload is where it was.
TEST(ScanForViruses, ThePlainUploadsCopyDoesNotStayInTheWorkDirectory) {
  namespace fs = std::filesystem;
  const fs::path root = test_drive_c() / "VS";
  fs::remove_all(root);
  for (const char* d : {"UP", "WORK", "BIN"}) fs::create_directories(root / d);
  write_c_file("VS/UP/PICTURE.PCX", "not an archive");
  write_c_file("VS/BIN/SCAN.EXE", "#!/bin/sh\nls \"" + (root / "WORK").string() + "\" > \"" +
                                      (root / "SEEN").string() + "\"\nexit 0\n");
  fs::permissions(root / "BIN/SCAN.EXE", fs::perms::owner_all, fs::perm_options::add);
  RunState state;
  state.config.work_dir = "C:\\VS\\WORK";
  state.config.scanner_path = "C:\\VS\\BIN\\SCAN.EXE";
  state.test_file = "C:\\VS\\UP\\PICTURE.PCX";
  state.upload_dir = "C:\\VS\\UP\\";
  state.upload_name = "PICTURE.PCX";
  state.upload_type = UploadOther;
  state.shell_prefix = "Z:\\COMMAND.COM /C ";
  renderer_init();
  ASSERT_EQ(dos_chdir("C:\\VS\\WORK"), dos_ok);
  scan_for_viruses(state);
  dos_chdir("C:\\");
  EXPECT_EQ(state.result_code, 0);
  EXPECT_EQ(read_host_file(root / "SEEN"), "PICTURE.PCX\n") << "the scanner saw the copy";
  EXPECT_TRUE(fs::is_empty(root / "WORK"));
  EXPECT_EQ(read_host_file(root / "UP/PICTURE.PCX"), "not an archive");
}

// An archive is scanned as a file too (what lies outside its members: a
// self-extractor's program, bytes after its end), through a copy beside what
// it unpacked; a member of the upload's own name keeps its place and its
// bytes, and the copy takes a spare name.
TEST(ScanForViruses, TheArchivesCopyNeverTakesTheNameOfAMember) {
  namespace fs = std::filesystem;
  const fs::path root = test_drive_c() / "VSA";
  fs::remove_all(root);
  for (const char* d : {"UP", "WORK", "BIN"}) fs::create_directories(root / d);
  write_c_file("VSA/UP/SETUP.EXE", "MZ the self-extractor");
  write_c_file("VSA/WORK/SETUP.EXE", "the member");
  write_c_file("VSA/WORK/SGTSCAN.000", "another member");
  write_c_file("VSA/BIN/SCAN.EXE", "#!/bin/sh\ncd \"" + (root / "WORK").string() +
                                       "\" && for f in *; do echo \"$f $(cat \"$f\")\"; done > \"" +
                                       (root / "SEEN").string() + "\"\nexit 0\n");
  fs::permissions(root / "BIN/SCAN.EXE", fs::perms::owner_all, fs::perm_options::add);
  RunState state;
  state.config.work_dir = "C:\\VSA\\WORK";
  state.config.scanner_path = "C:\\VSA\\BIN\\SCAN.EXE";
  state.test_file = "C:\\VSA\\UP\\SETUP.EXE";
  state.upload_dir = "C:\\VSA\\UP\\";
  state.upload_name = "SETUP.EXE";
  state.upload_type = UploadZip;
  state.shell_prefix = "Z:\\COMMAND.COM /C ";
  renderer_init();
  ASSERT_EQ(dos_chdir("C:\\VSA\\WORK"), dos_ok);
  scan_for_viruses(state);
  dos_chdir("C:\\");
  EXPECT_EQ(state.result_code, 0);
  EXPECT_EQ(read_host_file(root / "SEEN"),
            "SETUP.EXE the member\nSGTSCAN.000 another member\nSGTSCAN.001 MZ the self-extractor\n");
  EXPECT_EQ(read_host_file(root / "WORK/SETUP.EXE"), "the member");
  EXPECT_FALSE(fs::exists(root / "WORK/SGTSCAN.001"));
  EXPECT_EQ(read_host_file(root / "UP/SETUP.EXE"), "MZ the self-extractor");
}

}  // namespace
