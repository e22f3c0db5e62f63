// What an upload is, decided from its first 60 bytes, never from its name.
#pragma once
#include <array>
#include <cstdint>

#include "tester/run_state.h"

constexpr int SampleSize = 60;
using UploadSample = std::array<uint8_t, SampleSize>;

// The class of a sample as read from the file: blank-padded to 60 bytes and
// not yet upper-cased (classify_sample upper-cases a copy).
UploadType classify_sample(const UploadSample& sample);

// Reads the sample of test_file (opened for reading and writing; a file that
// cannot be opened so reads as 60 blanks), sets upload_type and clears
// convert_other for a GIF.
void detect_upload_type(RunState& state /* IN/OUT */);
