// Upload type detection from the first 60 bytes, and the archiver commands the
// type selects.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tester/pipeline/archiver_commands.h"
#include "tester/pipeline/upload_type.h"
#include "tests/support/corpus.h"

namespace {

UploadSample sample_of(const std::string& bytes) {
  UploadSample sample;
  sample.fill(' ');
  for (size_t i = 0; i < bytes.size() && i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(bytes[i]);
  return sample;
}

TEST(ClassifySample, FirstMatchingTestDecides) {
  struct Case {
    std::string bytes;
    int16_t type;
    const char* why;
  };
  const std::string lzh_header = std::string("\x24\x0b-lh5-", 7);
  const std::vector<Case> cases = {
      {"PK\x03\x04", UploadZip, "local header"},
      {"pk", UploadZip, "the sample is upper-cased"},
      {"MZ......PKWARE", UploadZip, "PKWARE anywhere"},
      {std::string(53, '.') + "PKWARE", UploadZip, "PKWARE at the very end"},
      {std::string(55, '.') + "PKWARE", UploadOther, "PKWARE beyond the sample"},
      {std::string("\x60\xea", 2), UploadArj, "ARJ header id"},
      {"MZ....RJSX", UploadArj, "ARJ self-extractor"},
      {"MZ..rjsx", UploadArj, "upper-cased too"},
      {lzh_header, UploadLzh, "-lh5- upper-cased gives LH at 4-5"},
      {"MZ   LHA's SFX", UploadLzh, "LHA self-extractor"},
      {"MZ   LHarc's", UploadLzh, "LHarc self-extractor"},
      {std::string("TD\0", 3), UploadTeleDisk, "normal TeleDisk"},
      {std::string("td\0", 3), UploadTeleDisk, "advanced TeleDisk"},
      {"TD", UploadOther, "padding is a blank, not 0"},
      {"GIF89a", UploadGif, "GIF"},
      {"gif87a", UploadGif, "upper-cased GIF"},
      {"GIF89a.....LHARC", UploadLzh, "LZH comes before GIF"},
      {"PKGIF8", UploadZip, "ZIP before everything"},
      {"", UploadOther, "empty upload"},
      {std::string("\0\0\0\0PK", 6), UploadOther, "PK not at the start"},
      {"GIF7", UploadOther, "not GIF8"},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_sample(sample_of(c.bytes)), c.type) << c.why;
}

TEST(ClassifySample, CodePage437LettersAreNotUpperCased) {
  // 0x81 (u umlaut) and 0xE1 (sharp s) must not turn into anything else.
  EXPECT_EQ(classify_sample(sample_of("\x81\xe1GIF8")), UploadOther);
}

// A row "| `NAME` | D |" of SOURCES.md's quick table, D 0-5; false for any
// other line.
bool table_row(const std::string& line, std::string* name /* OUT */, int* type /* OUT */) {
  if (line.rfind("| `", 0) != 0) return false;
  const size_t end = line.find('`', 3);
  if (end == std::string::npos || end == 3 || line.compare(end, 4, "` | ") != 0) return false;
  if (line.size() < end + 7 || line[end + 4] < '0' || line[end + 4] > '5' ||
      line.compare(end + 5, 2, " |") != 0)
    return false;
  *name = line.substr(3, end - 3);
  *type = line[end + 4] - '0';
  return true;
}

// The corpus lists each file's predicted type in SOURCES.md's quick table.
TEST(ClassifySample, CorpusFilesGetTheirPredictedTypes) {
  SGT_NEED_CORPUS();
  const std::filesystem::path corpus = sgt_test::corpus_dir();
  std::ifstream sources(corpus / "SOURCES.md");
  ASSERT_TRUE(sources) << "the corpus is missing: " << (corpus / "SOURCES.md").string();
  std::string line;
  int checked = 0;
  bool in_table = false;
  while (std::getline(sources, line)) {
    if (line.rfind("## ", 0) == 0) in_table = line.find("predicted class") != std::string::npos;
    std::string name;
    int type = 0;
    if (!in_table || !table_row(line, &name, &type)) continue;
    std::ifstream file(corpus / name, std::ios::binary);
    if (!file) continue;
    std::string head(SampleSize, '\0');
    file.read(head.data(), SampleSize);
    head.resize(static_cast<size_t>(file.gcount()));
    EXPECT_EQ(classify_sample(sample_of(head)), type) << name;
    ++checked;
  }
  EXPECT_GT(checked, 40);
}

TEST(ArchiverRow, DirectoryInFrontOfEachPrefix) {
  Config config;
  config.zip_dir = "C:\\PKWARE\\";
  config.arj_dir = "C:\\ARC\\";
  config.lha_dir = "";
  const ArchiverCommands zip = archiver_row(config, UploadZip);
  EXPECT_EQ(zip.extract_command, "C:\\PKWARE\\PKUNZIP.EXE -o -d ");
  EXPECT_EQ(zip.add_command, "C:\\PKWARE\\PKZIP.EXE -ex -a -k -p -r ");
  EXPECT_EQ(zip.test_command, "C:\\PKWARE\\PKUNZIP.EXE -t ");
  EXPECT_EQ(zip.delete_command, "C:\\PKWARE\\PKZIP.EXE -d ");
  const ArchiverCommands arj = archiver_row(config, UploadArj);
  EXPECT_EQ(arj.extract_command, "C:\\ARC\\ARJ.EXE x -y ");
  EXPECT_EQ(arj.add_command, "C:\\ARC\\ARJ.EXE a -y -s1 -r ");
  EXPECT_EQ(arj.test_command, "C:\\ARC\\ARJ.EXE t -y ");
  EXPECT_EQ(arj.delete_command, "C:\\ARC\\ARJ.EXE d -y ");
  const ArchiverCommands lzh = archiver_row(config, UploadLzh);
  EXPECT_EQ(lzh.extract_command, "LHA.EXE x -m1 ");
  EXPECT_EQ(lzh.add_command, "LHA.EXE a -m -r ");
  EXPECT_EQ(lzh.test_command, "LHA.EXE t -m ");
  EXPECT_EQ(lzh.delete_command, "LHA.EXE d -m ");
  for (int type : {0, 4, 5, 6, -1}) {
    const ArchiverCommands none = archiver_row(config, type);
    EXPECT_TRUE(none.extract_command.empty() && none.add_command.empty() && none.test_command.empty() &&
                none.delete_command.empty());
  }
}

TEST(SelectArchiverCommands, OtherTypesKeepWhatWasThere) {
  RunState state;
  state.config.zip_dir = "C:\\Z\\";
  state.config.arj_dir = "C:\\A\\";
  for (UploadType type : {UploadGif, UploadTeleDisk, UploadOther}) {
    state.upload_type = type;
    select_archiver_commands(state);
    EXPECT_EQ(state.test_command, "");
  }
  state.upload_type = UploadZip;
  select_archiver_commands(state);
  EXPECT_EQ(state.test_command, "C:\\Z\\PKUNZIP.EXE -t ");
  state.upload_type = UploadGif;
  select_archiver_commands(state);
  EXPECT_EQ(state.test_command, "C:\\Z\\PKUNZIP.EXE -t ");
  // The conversion stage selects again after setting the target type.
  state.upload_type = UploadArj;
  select_archiver_commands(state);
  EXPECT_EQ(state.add_command, "C:\\A\\ARJ.EXE a -y -s1 -r ");
}

}  // namespace
