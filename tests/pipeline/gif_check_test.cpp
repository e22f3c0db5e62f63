// check_gif over pictures on drive C:: the header rules, the resolution
// against the operator's minimum, the block walk with its faults, and the
// real pictures of the corpus.
#include "tester/pipeline/gif_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/pipeline/test_machine.h"
#include "tests/support/corpus.h"

namespace fs = std::filesystem;

namespace {

std::string word(unsigned value) { return {char(value & 0xFF), char(value >> 8)}; }

// A colour table of the given number of entries, filled with 99h: a byte that
// starts no block, so a walk that read colours as blocks would notice.
std::string colour_table(int colours) { return std::string(size_t(3 * colours), '\x99'); }

// Image data: the code-size byte and sub-blocks of 255 bytes holding total
// bytes, then the terminator.
std::string image_data(size_t total) {
  std::string data = "\x08";
  while (total > 0) {
    const size_t n = std::min<size_t>(total, 255);
    data += char(n) + std::string(n, '\x2C');
    total -= n;
  }
  return data + std::string(1, '\0');
}

// An image block: separator, descriptor (with a local colour table of
// 2^(n+1) entries when packed has bit 7), then its data.
std::string image(uint8_t packed = 0x00, size_t data_bytes = 20) {
  std::string block = "," + word(0) + word(0) + word(16) + word(16) + char(packed);
  if (packed & 0x80) block += colour_table(2 << (packed & 7));
  return block + image_data(data_bytes);
}

const std::string GraphicControl = std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
const std::string EmptyComment = std::string("\x21\xFE\x00", 3);
const std::string Looping = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);

struct Picture {
  std::string signature = "GIF89a";
  uint16_t width = 320;
  uint16_t height = 200;
  uint8_t packed = 0xF7;  // global colour table of 256 colours
  uint8_t aspect = 0;
  std::string blocks = image() + ";";
};

std::string bytes_of(const Picture& p) {
  std::string bytes = p.signature + word(p.width) + word(p.height) + char(p.packed) + '\0' + char(p.aspect);
  if (p.packed & 0x80) bytes += colour_table(2 << (p.packed & 7));
  return bytes + p.blocks;
}

int check(const std::string& bytes, RunState& state, const std::string& name = "PIC.GIF") {
  write_c_file("GIF/" + name, bytes);
  return check_gif(state, "C:\\GIF\\" + name);
}

int check(const std::string& bytes, const std::string& minimum = "") {
  RunState state;
  state.config.lines[34] = minimum;
  derive_config(state.config);
  return check(bytes, state);
}

TEST(CheckGif, SoundPicturesPass) {
  struct Case {
    const char* what;
    Picture picture;
  };
  Picture gif87a;
  gif87a.signature = "GIF87a";
  Picture extensions;
  extensions.blocks = GraphicControl + EmptyComment + image() + ";";
  Picture local_table;
  local_table.packed = 0x70;  // no global table, colour bits say 256
  local_table.blocks = image(0x81) + ";";
  Picture interlaced;
  interlaced.blocks = image(0x40) + image(0xC7) + ";";  // interlaced, then interlaced with 256 local colours
  Picture animated;
  animated.packed = 0xF0;
  animated.blocks =
      Looping + GraphicControl + image() + GraphicControl + image(0x83) + GraphicControl + image(0x82) + ";";
  Picture no_image;
  no_image.blocks = ";";
  Picture further_signature;  // a "G" where the next block would start ends the walk
  further_signature.blocks = image() + "GIF89a";
  Picture large;  // data over many reads of the file
  large.blocks = image(0x87, 300000) + GraphicControl + image(0, 200000) + ";";
  const std::vector<Case> cases = {
      {"GIF87a", gif87a},
      {"extensions before the image", extensions},
      {"a local colour table", local_table},
      {"interlaced images", interlaced},
      {"an animation with local tables", animated},
      {"no image", no_image},
      {"a further signature", further_signature},
      {"half a megabyte of image data", large},
  };
  for (const Case& c : cases) EXPECT_EQ(check(bytes_of(c.picture)), GifPassed) << c.what;
}

TEST(CheckGif, StructureFaults) {
  struct Case {
    const char* what;
    std::string bytes;
    int result;
  };
  Picture sorted;
  sorted.packed = 0xFF;  // bit 3 set
  Picture aspect;
  aspect.aspect = 49;
  Picture unknown_block;
  unknown_block.blocks = image() + "\x99;";
  Picture zero_block;
  zero_block.blocks = std::string(1, '\0') + image() + ";";
  Picture unterminated;  // the last sub-block's terminator missing
  unterminated.blocks = image();
  unterminated.blocks.pop_back();
  Picture large;
  large.blocks = image(0, 200000) + ";";
  const std::string sound = bytes_of(Picture{});
  const size_t global_table_end = 13 + 3 * 256;
  Picture local;
  local.packed = 0x00;
  local.blocks = image(0x87) + ";";
  const std::string local_bytes = bytes_of(local);
  const std::vector<Case> cases = {
      {"sort bit of the packed byte", bytes_of(sorted), GifDamaged},
      {"aspect byte not 0", bytes_of(aspect), GifDamaged},
      {"cut inside the global colour table", sound.substr(0, 13 + 300), GifDamaged},
      {"cut right after the global colour table", sound.substr(0, global_table_end), GifDamaged},
      {"cut inside a local colour table", local_bytes.substr(0, 13 + 10 + 400), GifDamaged},
      {"cut inside the image descriptor", sound.substr(0, global_table_end + 5), GifDamaged},
      {"cut inside the image data", sound.substr(0, sound.size() - 8), GifDamaged},
      {"cut inside data spanning reads", bytes_of(large).substr(0, 150000), GifDamaged},
      {"cut before the trailer", sound.substr(0, sound.size() - 1), GifDamaged},
      {"sub-blocks without their terminator", bytes_of(unterminated), GifDamaged},
      {"an unknown block", bytes_of(unknown_block), GifUnknownBlock},
      {"a zero byte where a block starts", bytes_of(zero_block), GifUnknownBlock},
      {"signature GIF7", "GIF79a" + sound.substr(6), GifDamaged},
      {"no picture at all", "This is a text file named like a picture.\r\n", GifDamaged},
      {"empty file", "", GifDamaged},
      {"header cut at 12 bytes", sound.substr(0, 12), GifDamaged},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.bytes), c.result) << c.what;
}

TEST(CheckGif, ResolutionAgainstTheMinimum) {
  struct Case {
    uint16_t width, height;
    uint8_t packed;
    const char* minimum;
    int result;
    const char* text;
  };
  const std::vector<Case> cases = {
      {320, 200, 0xF7, "320x200x16", GifPassed, "320x200x256"},
      {320, 200, 0xF7, "640x480x16", GifBelowMinimum, "320x200x256"},
      {640, 480, 0xF7, "", GifPassed, "640x480x256"},
      {320, 200, 0xF3, "320x200x16", GifPassed, "320x200x16"},  // equal is not below
      {320, 200, 0xF2, "320X200X16", GifBelowMinimum, "320x200x8"},
      // Beyond 32 bits: no wrap makes a huge picture small or a huge limit small.
      {65535, 65535, 0xF0, "640x480x16", GifPassed, "65535x65535x2"},
      {65535, 65535, 0xF7, "65535x65535x256", GifPassed, "65535x65535x256"},
      {65535, 65535, 0xF7, "65535x65535x257", GifBelowMinimum, "65535x65535x256"},
      {640, 480, 0xF7, "65535x65535x2", GifBelowMinimum, "640x480x256"},
  };
  for (const Case& c : cases) {
    Picture p;
    p.width = c.width;
    p.height = c.height;
    p.packed = c.packed;
    RunState state;
    state.config.lines[34] = c.minimum;
    derive_config(state.config);
    EXPECT_EQ(check(bytes_of(p), state), c.result) << c.width << "x" << c.height << " against " << c.minimum;
    EXPECT_EQ(state.gif_resolution_text, c.text);
  }
}

TEST(CheckGif, TheResolutionComesBeforeTheStructure) {
  Picture p;
  p.aspect = 49;
  p.blocks = "\x99";
  EXPECT_EQ(check(bytes_of(p), "640x480x16"), GifBelowMinimum);
  EXPECT_EQ(check(bytes_of(p), "320x200x16"), GifDamaged);
}

TEST(CheckGif, ResolutionTextOnlyBehindARightSignature) {
  RunState state;
  EXPECT_EQ(check(bytes_of(Picture{}), state), GifPassed);
  EXPECT_EQ(state.gif_resolution_text, "320x200x256");
  // A member named .GIF that is no picture leaves the last picture's text.
  EXPECT_EQ(check("PK\x03\x04 not a picture", state, "LOGO.GIF"), GifDamaged);
  EXPECT_EQ(state.gif_resolution_text, "320x200x256");
  // A header that breaks off before the screen size sets nothing either.
  EXPECT_EQ(check("GIF89a\x40\x01", state), GifDamaged);
  EXPECT_EQ(state.gif_resolution_text, "320x200x256");
  // A damaged picture whose header was read sets its own.
  Picture damaged;
  damaged.width = 1024;
  damaged.height = 768;
  damaged.packed = 0xF1;
  damaged.blocks = "";
  EXPECT_EQ(check(bytes_of(damaged), state), GifDamaged);
  EXPECT_EQ(state.gif_resolution_text, "1024x768x4");
}

TEST(CheckGif, NothingCarriesOverToTheNextPicture) {
  // PIC0 has a global colour table, PIC1 none: PIC1's walk starts at 13.
  RunState state;
  Picture with_table;
  Picture without_table;
  without_table.packed = 0x07;
  EXPECT_EQ(check(bytes_of(with_table), state, "PIC0.GIF"), GifPassed);
  EXPECT_EQ(check(bytes_of(without_table), state, "PIC1.GIF"), GifPassed);
  EXPECT_EQ(state.gif_resolution_text, "320x200x256");
}

TEST(CheckGif, MissingOrUnreadableFile) {
  RunState state;
  EXPECT_EQ(check_gif(state, "C:\\GIF\\NOTHERE.GIF"), GifDamaged);
  fs::create_directories(test_drive_c() / "GIF/DIR.GIF");
  EXPECT_EQ(check_gif(state, "C:\\GIF\\DIR.GIF"), GifDamaged);
  EXPECT_EQ(state.gif_resolution_text, "");
}

TEST(CheckGif, RealPicturesOfTheCorpus) {
  SGT_NEED_CORPUS();
  const fs::path corpus = sgt_test::corpus_dir() / "gif";
  ASSERT_TRUE(fs::exists(corpus)) << "the corpus is missing: " << corpus;
  struct Case {
    const char* file;
    int result;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"pillow/chi.gif", GifPassed, "320x240x256"},           // animated, 31 frames
      {"pillow/dispose_bgnd.gif", GifPassed, "100x100x2"},    // local tables on frames 2-5
      {"pillow/hopper.gif", GifPassed, "128x128x256"},        // extensions before the image
      {"pillow/hopper_resized.gif", GifPassed, "64x64x256"},  // interlaced
      {"pillow/hopper_zero_comment_subblocks.gif", GifPassed, "128x128x256"},
      {"pillow/missing_background.gif", GifPassed, "32x32x256"},  // no global, local tables
      {"pillow/no_palette.gif", GifPassed, "1x1x2"},
      {"pillow/test.colors.gif", GifPassed, "807x606x16"},
      {"pillow/test_extents_transparency.gif", GifPassed, "100x100x4"},  // "G" ends the walk
      {"pillow/iss634.gif", GifDamaged, "245x245x2"},                    // aspect byte 49
      {"pillow/decompression_bomb.gif", GifDamaged, "32x32x4"},          // ends inside the image
      {"pygif/local-color-table.gif", GifPassed, "1x1x2"},
      {"pygif/max-size.gif", GifPassed, "65535x65535x8"},
      {"pygif/no-global-color-table.gif", GifPassed, "1x1x2"},
      {"pygif/plain-text.gif", GifPassed, "40x8x8"},
      {"pygif/unknown-extension.gif", GifPassed, "1x1x8"},
  };
  for (const Case& c : cases) {
    const fs::path target = test_drive_c() / "CORPUS" / "PICTURE.GIF";
    fs::create_directories(target.parent_path());
    fs::copy_file(corpus / c.file, target, fs::copy_options::overwrite_existing);
    RunState state;
    state.config.lines[34] = "1x1x2";
    derive_config(state.config);
    EXPECT_EQ(check_gif(state, "C:\\CORPUS\\PICTURE.GIF"), c.result) << c.file;
    EXPECT_EQ(state.gif_resolution_text, c.text) << c.file;
  }
}

}  // namespace
