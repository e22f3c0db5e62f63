// The LZH writer on arbitrary data: what it packs expands back to the same
// bytes (whatever the match finder's effort), the member it makes reads back
// with its name and size at every header level, and arbitrary bytes taken as
// an existing archive or as a -lh5- stream never crash the reader and never
// give a layout that runs past the bytes.
//
// Input: byte 0 bits 0-1 the header level (3: level 1 again), bits 2-7 the
// hash chain's length (0: the default); then the data.
#include "dos_tools/shared/lzh_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/lzh_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int level = (data[0] & 3) == 3 ? 1 : data[0] & 3;
  LzhEffort effort;
  if (data[0] >> 2) effort.max_chain = effort.nice_length = uint32_t(data[0] >> 2) + 2;
  const uint8_t* body = data + 1;
  const size_t body_size = size - 1;
  const std::string bytes(reinterpret_cast<const char*>(body), body_size);

  const std::string packed = lzh_compress_lh5(body, body_size, effort);
  std::string back;
  if (!lzh_expand_lh5(packed, body_size, &back) || back != bytes) std::abort();

  LzhFileInfo info;
  info.name = "SUB/DIR/FUZZ.DAT";
  info.dos_time = 0x3C210000;
  std::string archive;
  if (!lzh_member_bytes(info, body, body_size, level, &archive, effort)) std::abort();
  archive.push_back('\0');
  uint64_t prefix = 1;
  std::vector<LzhStoredMember> members;
  if (!lzh_read_layout(archive, &prefix, &members) || prefix != 0 || members.size() != 1 ||
      members[0].name != info.name || members[0].size + 1 != archive.size() || members[0].level != level)
    std::abort();

  // The input as an archive someone uploaded.
  if (lzh_read_layout(bytes, &prefix, &members)) {
    uint64_t end = prefix;
    for (const LzhStoredMember& m : members) {
      if (m.offset != end || m.offset + m.size > bytes.size()) std::abort();
      end += m.size;
    }
    // Deleting the first member leaves an archive without it (behind a
    // self-extracting program a header could start across the cut).
    if (!members.empty() && prefix == 0) {
      std::string without;
      std::vector<LzhStoredMember> left;
      if (!lzh_delete_members(bytes, {members[0].name}, &without) ||
          !lzh_read_layout(without, &prefix, &left))
        std::abort();
      for (const LzhStoredMember& m : left)
        if (m.name == members[0].name) std::abort();
    }
  }
  // And as a damaged stream.
  std::string expanded;
  lzh_expand_lh5(bytes, body_size * 4 + 64, &expanded);
  return 0;
}
