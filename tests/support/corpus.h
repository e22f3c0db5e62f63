// Where the tests find the shared corpus of real archives, pictures and disk
// images, and what they do when it is not there.
//
// The corpus is SGT_CORPUS_DIR when that is set, else ../shared/corpus beside
// the source tree. A clone without it still tests everything else: the corpus
// tests are then skipped with a line that says how to get it, unless
// SGT_REQUIRE_CORPUS=1 (as CI sets), where a missing corpus fails them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace sgt_test {

inline std::filesystem::path corpus_dir() {
  const char* named = std::getenv("SGT_CORPUS_DIR");
  if (named != nullptr && *named != '\0') return named;
  return std::filesystem::path(SGT_SOURCE_DIR) / ".." / "shared" / "corpus";
}

inline bool corpus_required() {
  const char* required = std::getenv("SGT_REQUIRE_CORPUS");
  return required != nullptr && std::string(required) == "1";
}

inline std::string corpus_missing_note() {
  return "the corpus is not at " + corpus_dir().string() +
         ": set SGT_CORPUS_DIR to a copy of shared/corpus (SGT_REQUIRE_CORPUS=1 makes this a failure)";
}

}  // namespace sgt_test

// Skips the running test when the corpus is absent and not required; fails it
// when required. Use at the top of a test body that reads the corpus.
#define SGT_NEED_CORPUS()                                                         \
  do {                                                                            \
    if (!std::filesystem::is_directory(sgt_test::corpus_dir())) {                 \
      if (sgt_test::corpus_required()) FAIL() << sgt_test::corpus_missing_note(); \
      GTEST_SKIP() << "SKIPPED: " << sgt_test::corpus_missing_note();             \
    }                                                                             \
  } while (false)
