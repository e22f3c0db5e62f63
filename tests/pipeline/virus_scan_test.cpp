// The scanner's command line and the report of a find.
#include "tester/pipeline/virus_scan.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
