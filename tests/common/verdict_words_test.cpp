#include "common/verdict_words.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/verdict_json.h"

namespace {

std::vector<const ReasonRow*> rows() {
  size_t count = 0;
  const ReasonRow* first = reason_rows(&count);
  std::vector<const ReasonRow*> out;
  for (size_t i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

std::string shipped_schema() {
  std::ifstream in(std::string(SGT_SOURCE_DIR) + "/dist/verdict.schema.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The quoted words of a JSON list's text ("a", "b", null -> a b; null as "").
std::set<std::string> words_of(const std::string& list) {
  std::set<std::string> words;
  static const std::regex word("\"([^\"]*)\"|null");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), word); it != std::sregex_iterator(); ++it)
    words.insert((*it)[1].matched ? (*it)[1].str() : std::string());
  return words;
}

// The "enum" list of the property's entry under "properties".
std::set<std::string> property_enum(const std::string& schema, const std::string& property) {
  const std::regex entry("\"" + property + "\": \\{[^{}]*?\"enum\": \\[([^\\]]*)\\]");
  std::smatch m;
  if (!std::regex_search(schema, m, entry)) return {};
  return words_of(m[1].str());
}

}  // namespace

TEST(VerdictWords, OneRowPerReasonEachWordOnceAndBackAgain) {
  std::set<std::string> seen;
  for (const ReasonRow* row : rows()) {
    SCOPED_TRACE(row->word);
    EXPECT_TRUE(seen.insert(row->word).second);
    Reason back = Reason::Missing;
    ASSERT_TRUE(reason_of_word(row->word, &back));
    EXPECT_EQ(back, row->reason);
    EXPECT_EQ(&reason_row(row->reason), row);
    EXPECT_STREQ(verdict_of_reason(row->word), verdict_word(row->verdict));
    // Only a passed upload gives 0; whatever is held or refused is not.
    EXPECT_EQ(row->status == 0, row->reason == Reason::None);
    EXPECT_FALSE(row->verdict == Verdict::NotRun && row->holds);
    EXPECT_TRUE(row->verdict == Verdict::Passed || row->verdict == Verdict::NotRun ||
                row->verdict == Verdict::Error || row->holds);
  }
  Reason unknown = Reason::None;
  EXPECT_FALSE(reason_of_word("Virus", &unknown));
  EXPECT_FALSE(reason_of_word("viruses", &unknown));
  Verdict verdict = Verdict::Passed;
  EXPECT_FALSE(verdict_of_word("held", &verdict));
  for (const Verdict v : {Verdict::Passed, Verdict::Rejected, Verdict::Infected, Verdict::NotAllowed,
                          Verdict::Error, Verdict::NotRun}) {
    ASSERT_TRUE(verdict_of_word(verdict_word(v), &verdict));
    EXPECT_EQ(verdict, v);
  }
}

TEST(VerdictWords, TheShippedSchemaListsExactlyTheTablesWords) {
  const std::string schema = shipped_schema();
  ASSERT_FALSE(schema.empty()) << "dist/verdict.schema.json is not readable";
  std::set<std::string> reasons, verdicts;
  std::map<std::string, std::set<std::string>> reasons_of_verdict;
  for (const ReasonRow* row : rows()) {
    reasons.insert(row->word);
    verdicts.insert(verdict_word(row->verdict));
    if (row->reason != Reason::None) reasons_of_verdict[verdict_word(row->verdict)].insert(row->word);
  }
  EXPECT_EQ(property_enum(schema, "reason"), reasons);  // "" stands for null
  EXPECT_EQ(property_enum(schema, "verdict"), verdicts);
  // Each verdict's rule names exactly the reasons the table gives it.
  static const std::regex rule(
      "\\{\"if\": \\{\"properties\": \\{\"verdict\": \\{\"const\": \"([a-z_]+)\"\\}\\}\\},\\s*"
      "\"then\": \\{\"properties\": \\{\"reason\": \\{(\"const\": (null|\"[a-z_]+\")|\"enum\": "
      "\\[([^\\]]*)\\])");
  std::map<std::string, std::set<std::string>> in_schema;
  for (auto it = std::sregex_iterator(schema.begin(), schema.end(), rule); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    const std::set<std::string> named = words_of(m[3].matched ? m[3].str() : m[4].str());
    if (m[1].str() == "passed")
      EXPECT_EQ(named, std::set<std::string>{""});
    else
      in_schema[m[1].str()] = named;
  }
  EXPECT_EQ(in_schema, reasons_of_verdict);
}
