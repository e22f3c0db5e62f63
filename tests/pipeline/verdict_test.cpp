// The scanner's names for its finds, as its console output gives them.
#include "tester/pipeline/verdict.h"

#include <gtest/gtest.h>

TEST(ScannerFinds, NamesFromFoundLinesOnceEach) {
  EXPECT_EQ(scanner_finds("C:\\WORK\\EICAR.COM: Eicar-Test-Signature FOUND\r\n"
                          "C:\\WORK\\SUB\\X.EXE: Win.Trojan.Agent-1 FOUND  \r\n"
                          "C:\\WORK\\COPY.COM: Eicar-Test-Signature FOUND\r\n"
                          "SCAN: virus found in C:\\WORK\r\n"),
            "Eicar-Test-Signature, Win.Trojan.Agent-1");
  EXPECT_EQ(scanner_finds("C:\\WORK\\A: Can't open file FOUND? no\r\nLibClamAV Error: FOUND\r\n: FOUND\r\n"),
            "");
  EXPECT_EQ(scanner_finds("C:\\WO: RK\\a: b: Name.With: Colon FOUND"), "Colon");
  EXPECT_EQ(scanner_finds(""), "");
}
