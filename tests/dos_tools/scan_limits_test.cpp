// What SCAN.EXE asks of ClamAV and of a clamd's configuration before it
// trusts a scan, and how it reads ClamAV's alerts.
#include "dos_tools/shared/scan_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scan_results.h"

namespace {

// The settings of Debian's clamd.conf that decide what a scan may skip.
const char* const DebianClamdConf =
    "LocalSocket /var/run/clamav/clamd.ctl\n"
    "ScanArchive true\n"
    "ArchiveBlockEncrypted false\n"
    "MaxDirectoryRecursion 15\n"
    "MaxScanTime 120000\n"
    "MaxScanSize 100M\n"
    "MaxFileSize 25M\n"
    "MaxRecursion 16\n"
    "MaxFiles 10000\n";

const char* const TrustedClamdConf =
    "# a board's own daemon\n"
    "LocalSocket /run/sgt/clamd.sock\n"
    "MaxDirectoryRecursion 64\n"
    "MaxRecursion 32\n"
    "MaxFiles 20000\n"
    "MaxFileSize 1024M\n"
    "MaxScanSize 2048M\n"
    "MaxScanTime 0\n"
    "AlertExceedsMax yes\n"
    "AlertEncryptedArchive yes\n";

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& i : items) text += i + ";";
  return text;
}

ScanLimits default_limits() { return scan_limits_for(ExtractLimits{}); }

TEST(ScanLimits, ReachPastWhatAnExtractionMayLeave) {
  const ExtractLimits extract;
  const ScanLimits limits = scan_limits_for(extract);
  // A file at the deepest directory an extraction makes is still scanned
  // (ClamAV skips a file as deep as its limit).
  EXPECT_GT(limits.directory_depth, extract.max_depth);
  EXPECT_GE(limits.file_bytes, extract.max_bytes);
  EXPECT_GE(limits.scan_bytes, extract.max_bytes);
  EXPECT_GE(limits.files, extract.max_files);
  // Past what ClamAV takes, the limit stays at ClamAV's largest.
  ExtractLimits huge;
  huge.max_bytes = int64_t(8) << 30;
  EXPECT_EQ(scan_limits_for(huge).file_bytes, (int64_t(1) << 31) - 1);
  EXPECT_EQ(scan_limits_for(huge).scan_bytes, (int64_t(1) << 32) - 1);
}

TEST(ScanLimits, ClamscanIsToldEveryLimitAndToAlert) {
  const std::string args = joined(clamscan_limit_arguments(default_limits()));
  for (const char* wanted : {"--max-dir-recursion=64;", "--max-filesize=1073741824;", "--max-files=20000;",
                             "--max-scansize=2147483648;", "--max-recursion=32;", "--max-scantime=0;",
                             "--alert-exceeds-max=yes;", "--alert-encrypted-archive=yes;"})
    EXPECT_NE(args.find(wanted), std::string::npos) << wanted << " in " << args;
}

TEST(ClamdShortfalls, DebiansConfigurationIsNotTrustedAndSaysWhy) {
  const std::string why = joined(clamd_shortfalls(DebianClamdConf, default_limits()));
  for (const char* item : {"MaxDirectoryRecursion 15 is below 64", "MaxRecursion 16 is below 32",
                           "MaxFiles 10000 is below 20000", "MaxFileSize 25M is below 1073741824",
                           "MaxScanSize 100M is below 2147483648", "MaxScanTime 120000 is not 0",
                           "AlertExceedsMax is off", "AlertEncryptedArchive is off"})
    EXPECT_NE(why.find(item), std::string::npos) << item << " in " << why;
}

TEST(ClamdShortfalls, MissingSettingsCountWithClamdsDefaults) {
  const std::string why = joined(clamd_shortfalls("LocalSocket /s\n", default_limits()));
  EXPECT_NE(why.find("MaxDirectoryRecursion unset (15) is below 64"), std::string::npos) << why;
  EXPECT_NE(why.find("AlertExceedsMax is off"), std::string::npos) << why;
}

TEST(ClamdShortfalls, ATrustedConfigurationAndItsSpellings) {
  EXPECT_EQ(joined(clamd_shortfalls(TrustedClamdConf, default_limits())), "");
  struct Case {
    const char* what;
    std::string extra;  // appended: the last setting of a name counts
    const char* shortfall;
  } const cases[] = {
      {"no limit is enough for sizes", "MaxFileSize 0\nMaxScanSize 0\nMaxFiles 0\n", ""},
      {"sizes in kilobytes", "MaxFileSize 1048576k\n", ""},
      {"one byte short", "MaxFileSize 1073741823\n", "MaxFileSize 1073741823 is below"},
      {"a size that is no number", "MaxFileSize lots\n", "MaxFileSize lots is below"},
      {"the older alias of the alert", "AlertEncryptedArchive no\nArchiveBlockEncrypted yes\n", ""},
      {"the alert for documents too", "AlertEncryptedArchive no\nAlertEncrypted true\n", ""},
      {"names in any case, values too", "alertexceedsmax NO\n", "AlertExceedsMax is off"},
      {"a later setting wins", "AlertExceedsMax no\nAlertExceedsMax yes\n", ""},
      {"a commented setting does not count", "#MaxDirectoryRecursion 15\n", ""},
      {"archives left unopened", "ScanArchive false\n", "ScanArchive is off"},
      {"heuristics off hides the alerts", "HeuristicAlerts no\n", "HeuristicAlerts is off"},
      {"excluded paths", "ExcludePath ^/srv/\n", "ExcludePath skips some files"},
      {"a scan time limit", "MaxScanTime 600000\n", "MaxScanTime 600000 is not 0"},
      {"a shallow directory limit", "MaxDirectoryRecursion 0\n", "MaxDirectoryRecursion 0 is below 64"},
      {"no archive nesting at all", "MaxRecursion 0\n", "MaxRecursion 0 is below 32"},
      {"a scan time that is no number", "MaxScanTime lots\n", "MaxScanTime lots is not 0"},
      {"Windows line ends", "AlertExceedsMax yes\r\n", ""},
  };
  for (const Case& c : cases) {
    const std::string why = joined(clamd_shortfalls(TrustedClamdConf + c.extra, default_limits()));
    if (*c.shortfall == '\0') {
      EXPECT_EQ(why, "") << c.what;
    } else {
      EXPECT_NE(why.find(c.shortfall), std::string::npos) << c.what << ": " << why;
    }
  }
}

TEST(ClamdLocalSocket, TheLastSettingWithBlanksAroundIt) {
  EXPECT_EQ(clamd_local_socket(TrustedClamdConf), "/run/sgt/clamd.sock");
  EXPECT_EQ(clamd_local_socket("  LocalSocket \t/a b/c.sock \r\n"), "/a b/c.sock");
  EXPECT_EQ(clamd_local_socket("#LocalSocket /x\nTCPSocket 3310\n"), "");
}

TEST(ClassifyFinds, AVirusWinsAndAlertsAloneAreNoFind) {
  struct Case {
    const char* report;
    int result;
  } const cases[] = {
      {"", ScanResultClean},
      {"/w/E.COM: Eicar-Test-Signature FOUND\n", ScanResultFound},
      {"/w/SUB/E.ZIP: Heuristics.Encrypted.Zip FOUND\n", ScanResultEncrypted},
      {"/w/BIG.BIN: Heuristics.Limits.Exceeded.MaxFileSize FOUND\r\n", ScanResultBeyondLimits},
      {"/w/A.ZIP: Heuristics.Encrypted.Zip FOUND\n/w/B: Heuristics.Limits.Exceeded.MaxFiles FOUND\n",
       ScanResultEncrypted},
      {"/w/A.ZIP: Heuristics.Encrypted.Zip FOUND\n/w/E.COM: Win.Test.EICAR_HDB-1 FOUND\n", ScanResultFound},
      {"/w/A.TXT: Access denied. ERROR\n", ScanResultClean},
      // A name is read after the last ": " of its line.
      {"/w/X: Heuristics.Encrypted.Zip: Eicar FOUND\n", ScanResultFound},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_finds(c.report), c.result) << c.report;
}

}  // namespace
