// SCAN.EXE's reading of a ClamAV daemon's replies: a find wins, clean needs
// the daemon's last word, everything else is an error.
#include "dos_tools/shared/clamd_replies.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string replies(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + '\0';
  return text;
}

TEST(ClamdReplies, VerdictOfEachKindOfAnswer) {
  const std::string host = "/srv/c/SGTWORK";
  struct Case {
    const char* what;
    std::string replies;
    bool complete;
    int result;
    bool errors;
    bool garbled = false;
  };
  const Case cases[] = {
      {"clean", replies({"/srv/c/SGTWORK: OK"}), true, 0, false},
      {"a find", replies({"/srv/c/SGTWORK/A/E.COM: Eicar-Test-Signature FOUND"}), true, 1, false},
      {"a find, then the daemon went away", replies({"/srv/c/SGTWORK/E.COM: X FOUND"}), false, 1, false},
      {"nothing at all", "", true, 2, false},
      {"closed before its last word", replies({}), false, 2, false},
      {"OK but the exchange broke", replies({"/srv/c/SGTWORK: OK"}), false, 2, false},
      {"OK of another directory", replies({"/srv/c/SGTWORK/SUB: OK"}), true, 2, false},
      {"OK without its NUL", "/srv/c/SGTWORK: OK", true, 2, false},
      {"an error", replies({"/srv/c/SGTWORK/A.TXT: Access denied. ERROR", "/srv/c/SGTWORK: OK"}), true, 2,
       true},
      {"an error and a find",
       replies({"/srv/c/SGTWORK/A: lstat() failed ERROR", "/srv/c/SGTWORK/B: Y FOUND"}), true, 1, true},
      {"a file named like an answer", replies({"/srv/c/SGTWORK/X: OK"}), true, 2, false},
      // A peer that answers what clamd never would is believed in nothing.
      {"a find outside the scanned directory", replies({"/etc/passwd: X FOUND", "/srv/c/SGTWORK: OK"}), true,
       2, false, true},
      {"OK of a directory that only starts the same", replies({"/srv/c/SGTWORK2: OK"}), true, 2, false, true},
      {"a reply that is no answer", replies({"/srv/c/SGTWORK: OK", "UNKNOWN COMMAND"}), true, 2, false, true},
      {"binary noise", std::string("\x01\xff\0", 3) + replies({"/srv/c/SGTWORK/A: Y FOUND"}), true, 2, false,
       true},
  };
  for (const Case& c : cases) {
    const ClamdVerdict v = clamd_verdict(c.replies, host, c.complete);
    EXPECT_EQ(v.result, c.result) << c.what;
    EXPECT_EQ(v.errors, c.errors) << c.what;
    EXPECT_EQ(v.garbled, c.garbled) << c.what;
  }
}

TEST(ClamdReplies, TheReportHoldsEveryReplyOnALine) {
  const ClamdVerdict v = clamd_verdict(replies({"/w/A: X FOUND", "/w/B: Y FOUND"}), "/w", true);
  EXPECT_EQ(v.report, "/w/A: X FOUND\n/w/B: Y FOUND\n");
}

}  // namespace
