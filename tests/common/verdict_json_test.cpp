// The verdict record as JSON: what is written reads back the same, texts
// that are not UTF-8 still give valid JSON, and malformed input is refused.
#include "common/verdict_json.h"

#include <gtest/gtest.h>

TEST(VerdictJson, ARecordReadsBackAsItWasWritten) {
  VerdictRecord r;
  r.verdict = "infected";
  r.reason = "virus";
  r.signature = "Eicar-Test-Signature";
  // Quotes and backslashes end or escape a JSON string, so they have to be escaped on writing and
  // restored on reading.
  r.path = "/srv/hold/My \"Upload\" (2026)\\.zip";
  r.name = "My \"Upload\" (2026)\\.zip";
  // The empty last entry must survive, so the list cannot drop blank lines.
  r.description = {"Caf\xc3\xa9 \xe2\x96\x91", "tab\there", ""};
  r.report = {"(X.ZIP) has failed", "\x01control"};
  r.files = 12;
  r.newest = "02/27/93";
  r.oldest = "06/14/91";
  r.resolution = "640x480x256";
  r.seconds = 1.25;
  r.program = "siftgate";
  VerdictRecord back;
  ASSERT_TRUE(verdict_from_json(verdict_to_json(r), &back));
  EXPECT_EQ(back.verdict, r.verdict);
  EXPECT_EQ(back.reason, r.reason);
  EXPECT_EQ(back.signature, r.signature);
  EXPECT_EQ(back.path, r.path);
  EXPECT_EQ(back.description, r.description);
  EXPECT_EQ(back.report, r.report);
  EXPECT_EQ(back.files, 12);
  EXPECT_EQ(back.resolution, r.resolution);
  EXPECT_DOUBLE_EQ(back.seconds, 1.25);
}

TEST(VerdictJson, EmptyFieldsAreNullAndBytesThatAreNotUtf8AreReplaced) {
  VerdictRecord r;
  r.verdict = "passed";
  r.name =
      "A\xff"
      "B";  // a code page 437 byte that slipped through
  const std::string json = verdict_to_json(r);
  EXPECT_NE(json.find("\"reason\": null"), std::string::npos);
  EXPECT_NE(json.find("\"files\": null"), std::string::npos);
  EXPECT_NE(json.find("\"name\": \"A\xef\xbf\xbd"
                      "B\""),
            std::string::npos);
  VerdictRecord back;
  ASSERT_TRUE(verdict_from_json(json, &back));
  EXPECT_EQ(back.name,
            "A\xff"
            "B");  // the exact bytes, from name_bytes
  EXPECT_EQ(back.files, -1);
}

// A host name that is not UTF-8 keeps U+FFFD in its text member, and its
// exact bytes beside it, which the reader gives back whole; a UTF-8 name gets
// no such member.
TEST(VerdictJson, ANameThatIsNotUtf8CarriesItsExactBytes) {
  VerdictRecord r;
  r.verdict = "passed";
  r.path = "/srv/up/caf\xe9.zip";
  r.name = "caf\xe9.zip";
  const std::string json = verdict_to_json(r);
  EXPECT_NE(json.find("\"path\": \"/srv/up/caf\xef\xbf\xbd.zip\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"path_bytes\": \"2f7372762f75702f636166e92e7a6970\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"name_bytes\": \"636166e92e7a6970\""), std::string::npos) << json;
  VerdictRecord back;
  ASSERT_TRUE(verdict_from_json(json, &back));
  EXPECT_EQ(back.path, r.path);
  EXPECT_EQ(back.name, r.name);
  r.path = "/srv/up/caf\xc3\xa9.zip";
  r.name = "caf\xc3\xa9.zip";
  EXPECT_EQ(verdict_to_json(r).find("_bytes"), std::string::npos);
  for (const char* bad : {"{\"path_bytes\": \"2f7\"}", "{\"path_bytes\": \"zz\"}", "{\"name_bytes\": 12}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(verdict_from_json(bad, &back));
  }
}

// Numbers far beyond a count's range, and texts at the edges of UTF-8 and
// of JSON's escapes.
TEST(VerdictJson, EdgesOfNumbersAndTexts) {
  VerdictRecord r;
  // Beyond what a count or a time can be (and beyond a 64-bit integer, whose
  // conversion would be undefined): refused, not wrapped.
  for (const char* number : {"1e300", "1e999", "-1e999", "9.3e18"}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(verdict_from_json(std::string("{\"files\": ") + number + "}", &r));
    EXPECT_FALSE(verdict_from_json(std::string("{\"seconds\": ") + number + "}", &r));
  }
  ASSERT_TRUE(verdict_from_json("{\"files\": 12.0, \"seconds\": 1e3}", &r));
  EXPECT_EQ(r.files, 12);
  // \x7f is escaped; a lone surrogate in the bytes is not UTF-8 and becomes U+FFFD.
  EXPECT_EQ(json_string("a\x7f"), "\"a\\u007f\"");
  EXPECT_EQ(json_string("\xed\xa0\x80"), "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");
  // A log value holding "=" is quoted, so that NAME=VALUE stays one field.
  VerdictRecord logged;
  logged.verdict = "passed";
  logged.name = "a=b.zip";
  EXPECT_NE(verdict_log_line(logged, "/up/a=b.zip", 0).find("\"a=b.zip\""), std::string::npos)
      << verdict_log_line(logged, "/up/a=b.zip", 0);
}

TEST(VerdictJson, MalformedInputIsRefused) {
  VerdictRecord r;
  // Among the cases are text after the closing brace, an array at the top level, a raw control
  // byte inside a string, a number in a list of texts, and a high surrogate that no low surrogate
  // follows.
  for (const char* text :
       {"", "{", "{\"verdict\": }", "{\"verdict\": \"a\"} x", "[1]", "{\"verdict\": \"\x01\"}",
        "{\"description\": [1]}", "{\"x\": [[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]}",
        "{\"verdict\": \"\\ud800\\u0041\"}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(verdict_from_json(text, &r));
  }
  // Unknown keys are skipped whatever their value holds, and the known key after them is still
  // read.
  ASSERT_TRUE(verdict_from_json("{\"other\": {\"a\": [true, null, -1.5e3]}, \"verdict\": \"error\"}", &r));
  EXPECT_EQ(r.verdict, "error");
}

TEST(VerdictJson, EveryReasonHasItsVerdictAndTheLogLineIsOneLine) {
  // Every reason a pass can end with, its verdict, and the operator's word
  // for it in the log line.
  const struct {
    const char* reason;
    const char* verdict;
    const char* word;
  } reasons[] = {
      {"", "passed", "passed"},
      {"damaged", "rejected", "held"},
      {"unpack_limits", "rejected", "held"},
      {"too_old", "rejected", "held"},
      {"gif_resolution", "rejected", "held"},
      {"gif_damaged", "rejected", "held"},
      {"teledisk", "rejected", "held"},
      {"virus", "infected", "infected"},
      {"not_allowed", "not_allowed", "\"not allowed\""},
      {"scanner_failed", "error", "\"scanner failed\""},
      {"work_directory", "error", "held"},
      {"stopped", "error", "held"},
      {"vanished", "error", "held"},
      {"config", "not_run", "refused"},
      {"usage", "not_run", "refused"},
      {"missing", "not_run", "refused"},
      {"something new", "error", "held"},
  };
  for (const auto& row : reasons) {
    SCOPED_TRACE(row.reason);
    EXPECT_STREQ(verdict_of_reason(row.reason), row.verdict);
    VerdictRecord r;
    r.reason = row.reason;
    r.verdict = verdict_of_reason(row.reason);
    EXPECT_NE(verdict_log_line(r, "/srv/up/A.ZIP", 0).find(std::string(" verdict=") + row.word + " "),
              std::string::npos);
  }
  VerdictRecord r;
  r.verdict = "not_allowed";
  r.reason = "not_allowed";
  r.path = "/srv/hold/a b\n\"c\".zip";
  const std::string line = verdict_log_line(r, "/srv/up/a b\n\"c\".zip", 0);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find(" verdict=\"not allowed\" "), std::string::npos);
  EXPECT_NE(line.find(" to=\"/srv/hold/a b\\x0a\\\"c\\\".zip\" "), std::string::npos);
  EXPECT_NE(line.find(" virus=- "), std::string::npos);
  // A value holding "=" is quoted, so that a reader of NAME=VALUE fields
  // cannot take its rest for a field of its own.
  r.name = "a=b";
  r.signature = "Eicar\x7f";
  const std::string quoted = verdict_log_line(r, "/srv/up/x", 0);
  EXPECT_NE(quoted.find(" name=\"a=b\" "), std::string::npos) << quoted;
  EXPECT_NE(quoted.find(" virus=\"Eicar\\x7f\" "), std::string::npos) << quoted;
}

// The edges of the writer's escapes and the reader's numbers: DEL is a
// control character to JSON readers, a surrogate coded in UTF-8 is not a
// character, and a number past what a count or a time holds is refused
// rather than converted.
TEST(VerdictJson, DelSurrogatesAndNumbersOutOfRange) {
  EXPECT_EQ(json_string("a\x7f"
                        "b"),
            "\"a\\u007fb\"");
  // U+D800 coded as three bytes: each byte is replaced.
  EXPECT_EQ(json_string("x\xed\xa0\x80y"), "\"x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdy\"");
  // The last character before the surrogates is kept.
  EXPECT_EQ(json_string("\xed\x9f\xbf"), "\"\xed\x9f\xbf\"");
  VerdictRecord r;
  for (const char* text : {"{\"files\": 1e999}", "{\"files\": 1e300}", "{\"seconds\": 1e300}",
                           "{\"seconds\": -1e999}", "{\"other\": 1e300}", "{\"files\": 9e15}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(verdict_from_json(text, &r));
  }
  ASSERT_TRUE(verdict_from_json("{\"files\": 8e15, \"seconds\": 1e3}", &r));
  EXPECT_EQ(r.files, int64_t(8e15));
  EXPECT_DOUBLE_EQ(r.seconds, 1000);
}
