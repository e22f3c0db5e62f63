// Upload type detection over the first 60 bytes.
#include "tester/pipeline/upload_type.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

bool contains(std::string_view sample, std::string_view text) {
  return sample.find(text) != std::string_view::npos;
}

}  // namespace

UploadType classify_sample(const UploadSample& raw) {
  const std::string s = upper_case(std::string(raw.begin(), raw.end()));
  // The anywhere-tests find self-extracting archives, whose first bytes are a
  // program header: PKWARE's name, ARJ's "RJSX" mark, LHA's and LHarc's texts.
  if (s.substr(0, 2) == "PK" || contains(s, "PKWARE")) return UploadZip;
  if (static_cast<uint8_t>(s[1]) == 0xEA || contains(s, "RJSX")) return UploadArj;
  // "-lh5-" at positions 3-7 of an LZH header, upper-cased, puts "LH" at 4-5.
  if (s.substr(3, 2) == "LH" || contains(s, "LHA'S") || contains(s, "LHARC")) return UploadLzh;
  if (s.substr(0, 2) == "TD" && s[2] == '\0') return UploadTeleDisk;
  if (s.substr(0, 4) == "GIF8") return UploadGif;
  return UploadOther;
}

void detect_upload_type(RunState& state) {
  UploadSample sample;
  sample.fill(' ');
  uint16_t handle = 0;
  if (dos_open(state.test_file, OpenReadWrite, &handle) == dos_ok) {
    uint16_t done = 0;
    if (dos_read(handle, sample.data(), SampleSize, &done) != dos_ok) done = 0;
    // A short read leaves the blanks the buffer was filled with.
    std::fill(sample.begin() + std::min<int>(done, SampleSize), sample.end(), ' ');
    dos_close(handle);
  }
  state.upload_type = classify_sample(sample);
  if (state.upload_type == UploadGif) state.convert_other = false;
}
