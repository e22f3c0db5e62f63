// The GIF check: SIFTGATE's own check of a picture's header, its resolution
// against the operator's minimum and its block structure up to the trailer.
#include "tester/pipeline/gif_check.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/timing.h"
#include "platform/dos_files.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/file_rejection.h"
#include "tester/pipeline/verdict.h"

namespace {

// Bytes of the file format (GIF87a and GIF89a).
constexpr uint8_t ExtensionIntroducer = 0x21;  // "!": label, then data sub-blocks
constexpr uint8_t ImageSeparator = 0x2C;       // ",": nine descriptor bytes, code size, sub-blocks
constexpr uint8_t Trailer = 0x3B;              // ";": the end of the picture
constexpr uint8_t FurtherSignature = 0x47;     // "G": a further picture's "GIF8" ends the walk too
constexpr uint8_t ColourTableFlag = 0x80;      // packed bytes of the header and the image descriptor
constexpr uint8_t SortFlag = 0x08;             // header packed byte: must be clear
constexpr uint8_t ColourTableSizeBits = 0x07;  // colours = 2 to the power (bits + 1)
constexpr size_t HeaderSize = 13;              // signature, screen, packed, background, aspect
constexpr size_t DescriptorSize = 9;           // position, size, packed byte of an image

// One read of the picture is 60 KB: large enough that a picture of any size
// costs about what reading it costs, small enough for a DOS read.
constexpr uint16_t BlockSize = 0xF000;

// The picture being walked: a window of the file that moves forward only.
struct PictureReader {
  uint16_t handle = 0;
  uint16_t length = 0;  // bytes in block
  uint16_t at = 0;      // next byte of block
  uint8_t block[BlockSize];
};

// Refills the window; false at the end of the file or on a read error.
bool refill(PictureReader& r) {
  uint16_t done = 0;
  if (dos_read(r.handle, r.block, BlockSize, &done) != dos_ok || done == 0) return false;
  r.length = done;
  r.at = 0;
  return true;
}

bool next_byte(PictureReader& r, uint8_t* byte /* OUT */) {
  if (r.at == r.length && !refill(r)) return false;
  *byte = r.block[r.at++];
  return true;
}

// Reads up to count bytes; the number read (less only at the end of the file).
size_t read_bytes(PictureReader& r, uint8_t* bytes /* OUT */, size_t count) {
  size_t got = 0;
  while (got < count && (r.at < r.length || refill(r))) {
    const size_t n = std::min<size_t>(count - got, r.length - r.at);
    std::memcpy(bytes + got, r.block + r.at, n);
    r.at = uint16_t(r.at + n);
    got += n;
  }
  return got;
}

// Steps over count bytes; false when the file ends before the last of them.
bool skip_bytes(PictureReader& r, uint32_t count) {
  while (count > 0) {
    if (r.at == r.length && !refill(r)) return false;
    const uint32_t n = std::min<uint32_t>(count, r.length - r.at);
    r.at = uint16_t(r.at + n);
    count -= n;
  }
  return true;
}

// Data sub-blocks: a size byte and that many bytes, until a size of 0.
bool skip_sub_blocks(PictureReader& r) {
  uint8_t size = 0;
  for (;;) {
    if (!next_byte(r, &size)) return false;
    if (size == 0) return true;
    if (!skip_bytes(r, size)) return false;
  }
}

uint32_t colour_table_bytes(uint8_t packed) { return 3u * (2u << (packed & ColourTableSizeBits)); }

// The block walk from the first block after the header and its colour table.
// An image with a local colour table (bit 7 of its packed byte) is walked past
// that table to its code-size byte: real pictures carry such tables, and
// reading colour bytes as blocks would reject them.
int walk_blocks(PictureReader& r) {
  for (;;) {
    uint8_t kind = 0;
    if (!next_byte(r, &kind)) return GifDamaged;
    switch (kind) {
      case ExtensionIntroducer:
        if (!skip_bytes(r, 1)) return GifDamaged;  // the label
        break;
      case ImageSeparator: {
        uint8_t descriptor[DescriptorSize];
        if (read_bytes(r, descriptor, DescriptorSize) != DescriptorSize) return GifDamaged;
        const uint8_t packed = descriptor[DescriptorSize - 1];
        if ((packed & ColourTableFlag) != 0 && !skip_bytes(r, colour_table_bytes(packed))) return GifDamaged;
        if (!skip_bytes(r, 1)) return GifDamaged;  // the LZW code size
        break;
      }
      case Trailer:
      case FurtherSignature:
        return GifPassed;
      default:
        return GifUnknownBlock;
    }
    if (!skip_sub_blocks(r)) return GifDamaged;
  }
}

int check_open_picture(RunState& state, PictureReader& r) {
  uint8_t header[HeaderSize];
  const size_t got = read_bytes(r, header, HeaderSize);
  if (got < 6 || std::memcmp(header, "GIF8", 4) != 0) return GifDamaged;
  if (got < 12) return GifDamaged;
  const uint16_t width = uint16_t(header[6] | header[7] << 8);
  const uint16_t height = uint16_t(header[8] | header[9] << 8);
  const uint8_t packed = header[10];
  const int colours = 2 << (packed & ColourTableSizeBits);
  state.gif_resolution_text =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(colours);
  if (gif_resolution_number(width, height, colours) < state.config.min_gif_number) return GifBelowMinimum;
  if ((packed & SortFlag) != 0) return GifDamaged;
  if (got < HeaderSize || header[12] != 0) return GifDamaged;
  if ((packed & ColourTableFlag) != 0 && !skip_bytes(r, colour_table_bytes(packed))) return GifDamaged;
  return walk_blocks(r);
}

}  // namespace

int64_t gif_resolution_number(uint16_t width, uint16_t height, int colours) {
  return int64_t(width) * height + colours;
}

int check_gif(RunState& state, const std::string& path) {
  // The reader holds 60 KB; on the heap, not the stack of the pass.
  auto reader = std::make_unique<PictureReader>();
  if (dos_open(path, OpenRead | ShareDenyNone, &reader->handle) != dos_ok) return GifDamaged;
  const int result = check_open_picture(state, *reader);
  dos_close(reader->handle);
  return result;
}

StageEnd test_gif(RunState& state, const std::string& path) {
  const std::string name = tested_file_name(path);
  show_function_line(state, "Testing GIF File for Integrity", false);
  const int result = check_gif(state, path);
  if (result == GifPassed) {
    show_status_line(state, "GIF File (" + name + ") Passed Integrity Check", false);
    pause_ticks(24);
    return std::nullopt;
  }
  const std::string& minimum = state.config.min_gif_resolution;
  if (result == GifBelowMinimum) {
    show_status_line(state, "(" + name + ") fails minimum GIF resolution of " + minimum, false);
    note_verdict_reason(state, Reason::GifResolution);
    return reject_for_tested_file(state, "| (" + name + ") has failed GIF MIN resolution",
                                  "| of " + minimum + "!. It has been moved to the", "| holding DIR.");
  }
  show_status_line(state, "(" + name + ") Failed integrity check.  Moving to Holding DIR", false);
  note_verdict_reason(state, Reason::GifDamaged);
  return reject_for_tested_file(state, "| (" + name + ") has failed GIFTEST integrity",
                                "| testing!. It has been moved to the holding", "| directory.");
}
