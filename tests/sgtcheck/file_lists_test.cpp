// FILES.BBS and DESCRIPT.ION as boards and 4DOS write them.
#include "sgtcheck/file_lists.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

TEST(FileLists, FilesBbsNamesDescriptionsAndContinuations) {
  const auto files = parse_files_bbs(
      "------ Games ------\r\n"
      "DOOM.ZIP     The first episode\r\n"
      "             | shareware\r\n"
      "   more of the same\r\n"
      "\r\n"
      "NODESC.ARJ\r\n"
      "LAST.LZH\tTabbed\rLONE.ZIP ends in a lone CR\x1a"
      "IGNORED.ZIP after the end of file\r\n");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].name, "DOOM.ZIP");
  EXPECT_EQ(files[0].description, (Lines{"The first episode", "shareware", "more of the same"}));
  EXPECT_EQ(files[1].name, "NODESC.ARJ");
  EXPECT_TRUE(files[1].description.empty());
  EXPECT_EQ(files[2].description, (Lines{"Tabbed"}));
  EXPECT_EQ(files[3].name, "LONE.ZIP");
}

TEST(FileLists, DescriptIonQuotedNamesAndProgramData) {
  const auto files = parse_descript_ion(
      "GAME.ZIP A game\r\n"
      "\"My Upload.zip\" Long names are quoted\n"
      "\"unclosed.zip no name at all\n"
      "DATA.ZIP Kept\x04\xc2private data of a program\n"
      "EMPTY.ZIP\n");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].name, "GAME.ZIP");
  EXPECT_EQ(files[1].name, "My Upload.zip");
  EXPECT_EQ(files[1].description, (Lines{"Long names are quoted"}));
  EXPECT_EQ(files[2].description, (Lines{"Kept"}));
  EXPECT_EQ(files[3].name, "EMPTY.ZIP");
  EXPECT_TRUE(files[3].description.empty());
}

TEST(FileLists, NamesMatchWithoutRegardToCase) {
  EXPECT_TRUE(listed_name_matches("game.zip", "GAME.ZIP"));
  EXPECT_FALSE(listed_name_matches("GAME.ZIP", "GAME.ZI"));
  EXPECT_FALSE(listed_name_matches("GAME.ZIP", "GAMEXZIP"));
}

}  // namespace
