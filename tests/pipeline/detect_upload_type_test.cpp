// detect_upload_type over real files on drive C:.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tester/pipeline/upload_type.h"
#include "tests/pipeline/test_machine.h"

namespace fs = std::filesystem;

namespace {

int16_t detect(const std::string& name, const std::string& bytes, RunState* state_out = nullptr) {
  write_c_file("DETECT/" + name, bytes);
  RunState state;
  state.test_file = "C:\\DETECT\\" + name;
  state.convert_other = true;
  detect_upload_type(state);
  if (state_out) *state_out = state;
  return state.upload_type;
}

TEST(DetectUploadType, ReadsTheFirstBytesNotTheName) {
  EXPECT_EQ(detect("PICTURE.GIF", std::string("PK\x03\x04", 4) + std::string(100, 'z')), UploadZip);
  EXPECT_EQ(detect("ARCHIVE.ZIP", "GIF89a" + std::string(100, '\0')), UploadGif);
  EXPECT_EQ(detect("SHORT.TD0", "TD"), UploadOther);
  EXPECT_EQ(detect("EMPTY.ZIP", ""), UploadOther);
  // Only 60 bytes count.
  EXPECT_EQ(detect("LATE.EXE", std::string(60, '.') + "PKWARE"), UploadOther);
}

TEST(DetectUploadType, GifClearsConvertOther) {
  RunState state;
  detect("A.GIF", "GIF87a", &state);
  EXPECT_FALSE(state.convert_other);
  detect("A.TXT", "text", &state);
  EXPECT_TRUE(state.convert_other);
}

TEST(DetectUploadType, ReadOnlyOrMissingFileIsOther) {
  const fs::path path = write_c_file("DETECT/LOCKED.ZIP", "PK\x03\x04");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  RunState state;
  state.test_file = "C:\\DETECT\\LOCKED.ZIP";
  detect_upload_type(state);
  EXPECT_EQ(state.upload_type, UploadOther);
  fs::permissions(path, fs::perms::owner_all);
  state.test_file = "C:\\DETECT\\NOSUCH.ZIP";
  detect_upload_type(state);
  EXPECT_EQ(state.upload_type, UploadOther);
}

TEST(DetectUploadType, NamesInAnyCase) {
  write_c_file("lowcase/lower.arj", std::string("\x60\xea", 2));
  RunState state;
  state.test_file = "C:\\LOWCASE\\LOWER.ARJ";
  detect_upload_type(state);
  EXPECT_EQ(state.upload_type, UploadArj);
}

}  // namespace
