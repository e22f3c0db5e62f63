// The record kept beside a held upload: written by a pass, read by sgtreview.
#include "common/held_record.h"

#include <gtest/gtest.h>

namespace {

VerdictRecord sample() {
  VerdictRecord r;
  r.verdict = "infected";
  r.reason = "virus";
  r.signature = "Eicar-Test-Signature";
  r.name = "V.ZIP";
  r.description = {"caf\u00e9 \"quoted\"", "\x1b[31m"};
  return r;
}

TEST(HeldRecord, RoundTrip) {
  HeldFacts facts;
  facts.upload_dir = "/srv/bbs/UP \"x\"";
  facts.upload_name = "V.ZIP";
  facts.held_name = "V~1.ZIP";
  facts.held_in = "virus";
  facts.updesc = "V.ZIP  \u2554 text\r\n";
  facts.device = 65024;
  facts.inode = 18446744073709551615ull;
  facts.time = 1799107741;
  VerdictRecord record;
  HeldFacts back;
  ASSERT_TRUE(parse_held_record(held_record_json(sample(), facts), &record, &back));
  EXPECT_EQ(verdict_to_json(sample()), verdict_to_json(record));
  EXPECT_EQ(facts.upload_dir, back.upload_dir);
  EXPECT_EQ(facts.held_name, back.held_name);
  EXPECT_EQ(facts.held_in, back.held_in);
  EXPECT_EQ(facts.updesc, back.updesc);
  EXPECT_EQ(facts.device, back.device);
  EXPECT_EQ(facts.inode, back.inode);
  EXPECT_EQ(facts.time, back.time);
}

TEST(HeldRecord, AVerdictWithoutHeldFactsIsARecordOfAnEarlierKind) {
  VerdictRecord record;
  HeldFacts facts;
  ASSERT_TRUE(parse_held_record(verdict_to_json(sample()), &record, &facts));
  EXPECT_EQ("infected", record.verdict);
  EXPECT_EQ("", facts.upload_dir);
  EXPECT_EQ(0u, facts.inode);
}

TEST(HeldRecord, MalformedTextIsRefused) {
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  for (const std::string& text :
       {std::string(), std::string("{"), std::string("[]"), std::string("{\"verdict\":\"x\"} trailing"),
        std::string("{\"held\":{\"upload_dir\":\"\\ud800\"},\"verdict\":\"rejected\"}"),
        std::string("{\"held\":{\"a\":\"\x01\"},\"verdict\":\"rejected\"}"),
        "{\"x\":" + deep + ",\"verdict\":\"rejected\"}", std::string("{\"held\":{}}")}) {
    VerdictRecord record;
    HeldFacts facts;
    EXPECT_FALSE(parse_held_record(text, &record, &facts)) << text;
  }
}

}  // namespace
