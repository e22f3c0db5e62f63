// The TeleDisk reader behind TDCHECK.EXE: the real images of the corpus, their
// damaged copies, and images made here with one fault each.
#include "dos_tools/shared/teledisk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/corpus.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// A source over bytes in memory, handing out at most step bytes per call;
// fail_at: the source reports a read error once the image is read that far.
TeleDiskReport check(const Bytes& image, size_t step = 16384, size_t fail_at = SIZE_MAX) {
  // The source captures at and image by reference, so it is good only inside this call;
  // check_teledisk runs to its end before either goes away.
  size_t at = 0;
  const TeleDiskSource source = [&](uint8_t* buffer, uint32_t size) -> int32_t {
    // The test comes before the copy, so an error falls on a call boundary. With step 1 it comes
    // at exactly fail_at; with step 64 and fail_at 1000 the source has handed out 1024 bytes (16
    // calls) before it fails.
    if (at >= fail_at) return -1;
    // At the end of the image the third term is 0, so the source returns 0, which means the end
    // and not an error. The subtraction can't wrap, because at never passes image.size().
    const size_t n = std::min({size_t(size), step, image.size() - at});
    std::memcpy(buffer, image.data() + at, n);
    at += n;
    return int32_t(n);
  };
  return check_teledisk(source);
}

uint16_t crc_of(const Bytes& bytes) {
  return teledisk_crc(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Low byte first, as the image stores its 16-bit numbers: 513 becomes 01h 02h. Bits above 16 are
// lost, so the value must stay below 65536.
Bytes word(unsigned value) { return {char(value & 0xFF), char(value >> 8)}; }

// A sector as the image records it: header, data header and data block, with
// the CRC of the data it expands to.
struct Sector {
  // The block and the data it should expand to are kept apart, so a test can make them disagree
  // and get exactly one fault.
  uint8_t number = 1;
  uint8_t size_code = 2;  // 512 bytes
  uint8_t flags = 0;
  uint8_t encoding = 0;
  Bytes block;     // as recorded
  Bytes expanded;  // what it makes, for the CRC
};

Sector raw_sector(uint8_t number, char fill) {
  Sector s;
  s.number = number;
  s.block = s.expanded = Bytes(512, fill);
  return s;
}

// 512 bytes of the pattern "AB": 256 repeats in one entry.
Sector pattern_sector(uint8_t number) {
  Sector s;
  s.number = number;
  s.encoding = 1;
  // Four bytes of block stand for 512: the count 256 as 00h 01h, then the two bytes to repeat.
  s.block = word(256) + "AB";
  for (int i = 0; i < 256; ++i) s.expanded += "AB";
  return s;
}

// 512 bytes from runs and literals: 100 literal bytes, "xy" 150 times, 112
// literal bytes.
Sector run_sector(uint8_t number) {
  Sector s;
  s.number = number;
  s.encoding = 2;
  const Bytes first(100, 'L'), last(112, 'M');
  // A literal entry is a zero, a count and that many bytes; a repeat entry is 1, a count and the
  // two bytes to repeat. That makes 100 + 2 * 150 + 112 = 512 bytes from a block of 220. The zeros
  // are written as Bytes(1, '\0') because appending the literal "\0" would add nothing.
  s.block =
      Bytes(1, '\0') + char(100) + first + char(1) + char(150) + "xy" + Bytes(1, '\0') + char(112) + last;
  s.expanded = first;
  for (int i = 0; i < 150; ++i) s.expanded += "xy";
  s.expanded += last;
  return s;
}

Bytes sector_bytes(const Sector& s, uint8_t cylinder, uint8_t head) {
  // Six bytes. Only the low byte of the data CRC is recorded, so a change to expanded that left
  // that byte alone would not make a wrong CRC.
  Bytes bytes{char(cylinder),    char(head),    char(s.number),
              char(s.size_code), char(s.flags), char(crc_of(s.expanded) & 0xFF)};
  // Either of these flag bits means that no data header or block follows; the next sector or track
  // starts right here.
  if (s.flags & 0x30) return bytes;
  // The recorded length counts the encoding byte too: a raw sector of 512 bytes gives 513, a
  // pattern sector 5.
  return bytes + word(unsigned(s.block.size() + 1)) + char(s.encoding) + s.block;
}

struct Track {
  uint8_t cylinder = 0;
  uint8_t head = 0;
  std::vector<Sector> sectors;
};

Bytes track_bytes(const Track& t) {
  // The sector count takes one byte and comes first, where the end mark FFh stands after the last
  // track. A track made here must therefore have fewer than 255 sectors.
  const Bytes header{char(t.sectors.size()), char(t.cylinder), char(t.head)};
  // The low byte of the CRC over the three bytes before it makes the track header four bytes long;
  // OneFaultEach counts on that size.
  Bytes bytes = header + char(crc_of(header) & 0xFF);
  for (const Sector& s : t.sectors) bytes += sector_bytes(s, t.cylinder, t.head);
  return bytes;
}

Bytes image_header(const char* signature = "TD", uint8_t version = 21, bool comment = true,
                   uint8_t volume = 0) {
  // Ten bytes, with the CRC over all of them added last, so that a changed signature, version or
  // volume still gives a header with a right CRC. The whole header is 12 bytes, the number other
  // tests cut and skip by.
  Bytes header = Bytes(signature, 2) + char(volume) + '\x55' + char(version) + '\x02' + '\x01' +
                 char(comment ? 0x80 : 0x00) + '\0' + '\x02';
  return header + word(crc_of(header));
}

Bytes comment_block(const Bytes& text = Bytes("A disk for the test\0", 20)) {
  // The CRC stands in front of what it covers: the text length, six fixed bytes and the text. With
  // the default text of 20 bytes, its final zero included, the block is 30 bytes and the tracks
  // begin at offset 42.
  const Bytes rest = word(unsigned(text.size())) + Bytes("\x7E\x0B\x14\x0C\x22\x38", 6) + text;
  return word(crc_of(rest)) + rest;
}

// A normal image of two tracks with every encoding, a sector without data
// and an empty track, then the end mark.
Bytes sound_image() {
  Track first;
  first.sectors = {raw_sector(1, 'r'), pattern_sector(2), run_sector(3)};
  Sector no_data;
  no_data.number = 4;
  // One of the two flag bits that make sector_bytes leave out the data; the sector still counts,
  // which gives the five sectors SoundImagesMadeHere expects.
  no_data.flags = 0x20;
  first.sectors.push_back(no_data);
  Track second;
  second.cylinder = 1;
  second.head = 1;
  second.sectors = {pattern_sector(1)};
  Track empty;
  empty.cylinder = 2;
  return image_header() + comment_block() + track_bytes(first) + track_bytes(second) + track_bytes(empty) +
         "\xFF";
}

Bytes read_corpus(const std::string& relative) {
  const fs::path path = sgt_test::corpus_dir() / "td0" / relative;
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty string and no error, which is why the callers
  // assert that the image is not empty.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CorpusImage {
  const char* file;
  bool advanced;
  uint32_t tracks;
  uint32_t sectors;
};
// Other tests pick images by index, so the order matters: 0 and 1 must use advanced compression,
// and 0 must keep the comment text that TeleDiskExpand looks for.
const std::vector<CorpusImage> CorpusImages = {
    {"fluxfox/sector_test/sector_test_360k.td0", true, 80, 720},
    {"fluxfox/transylvania/Transylvania.td0", true, 82, 738},
    {"hp85disk/85-SS80.TD0", false, 162, 1996},
};

TEST(TeleDiskCorpus, RealImagesAreSound) {
  SGT_NEED_CORPUS();
  for (const CorpusImage& c : CorpusImages) {
    const Bytes image = read_corpus(c.file);
    // Beside the source tree; a missing corpus is a fault of the checkout.
    ASSERT_FALSE(image.empty()) << "the corpus is missing " << c.file;
    // Steps of 1 and 7 split headers, CRC words and compressed codes across calls; the report must
    // not depend on how the source cuts the data.
    for (size_t step : {size_t(16384), size_t(1), size_t(7)}) {
      const TeleDiskReport r = check(image, step);
      EXPECT_EQ(r.verdict, TeleDiskSound) << c.file << ": " << r.finding;
      EXPECT_EQ(r.advanced, c.advanced) << c.file;
      EXPECT_EQ(r.tracks, c.tracks) << c.file;
      EXPECT_EQ(r.sectors, c.sectors) << c.file;
      EXPECT_TRUE(r.has_comment) << c.file;
      EXPECT_EQ(r.version, 21) << c.file;
    }
  }
  EXPECT_EQ(check(read_corpus(CorpusImages[0].file)).finding,
            "sound TeleDisk 2.1 image, advanced compression, 80 tracks, 720 sectors");
}

TEST(TeleDiskCorpus, EveryFlippedHeaderByteIsFound) {
  SGT_NEED_CORPUS();
  for (const CorpusImage& c : CorpusImages) {
    const Bytes image = read_corpus(c.file);
    ASSERT_FALSE(image.empty()) << "the corpus is missing " << c.file;
    for (size_t at = 0; at < 12; ++at) {
      for (uint8_t bit : {uint8_t(0x01), uint8_t(0x20), uint8_t(0x80)}) {
        Bytes damaged = image;
        damaged[at] = char(damaged[at] ^ bit);
        const TeleDiskReport r = check(damaged);
        // The signature is looked at before the CRC. Flipping 20h in the first byte turns "TD"
        // into "tD", which is neither of the two signatures. Bytes 10 and 11 are the recorded CRC
        // itself, so damage there is a CRC fault as well.
        const TeleDiskVerdict expected = at < 2 ? TeleDiskNotAnImage : TeleDiskHeaderCrc;
        EXPECT_EQ(r.verdict, expected)
            << c.file << " byte " << at << " bit " << int(bit) << ": " << r.finding;
      }
    }
  }
}

TEST(TeleDiskCorpus, CutOffCopiesAreFound) {
  SGT_NEED_CORPUS();
  for (const CorpusImage& c : CorpusImages) {
    const Bytes image = read_corpus(c.file);
    ASSERT_FALSE(image.empty()) << "the corpus is missing " << c.file;
    // Anywhere up to the last bytes, which hold the end mark.
    for (size_t length = 0; length + 16 < image.size(); length += 1 + length / 3) {
      const TeleDiskReport r = check(image.substr(0, length));
      EXPECT_NE(r.verdict, TeleDiskSound) << c.file << " cut to " << length;
      // Below two bytes there is no signature to recognise, so the exact verdict is asked for only
      // from two bytes up to the full header.
      if (length >= 2 && length < 12) {
        EXPECT_EQ(r.verdict, TeleDiskCutShort) << c.file;
      }
    }
    const TeleDiskReport half = check(image.substr(0, image.size() / 2));
    EXPECT_EQ(half.verdict, TeleDiskCutShort) << c.file << ": " << half.finding;
    EXPECT_EQ(half.finding.rfind("the image ends ", 0), 0u) << half.finding;
  }
}

TEST(TeleDiskCorpus, DamageInsideTheCompressedStreamIsFound) {
  SGT_NEED_CORPUS();
  const Bytes image = read_corpus(CorpusImages[1].file);
  ASSERT_FALSE(image.empty()) << "the corpus is missing " << CorpusImages[1].file;
  // Offset 12 is the first byte of the compressed stream, since the header before it is stored
  // plain. One flipped bit can upset what follows in different ways, so no particular fault is
  // expected, only that the image is not sound. The image must be longer than 100,000 bytes.
  for (size_t at : {size_t(12), size_t(100), size_t(5000), size_t(50000), size_t(100000)}) {
    Bytes damaged = image;
    damaged[at] = char(damaged[at] ^ 0x10);
    EXPECT_NE(check(damaged).verdict, TeleDiskSound) << "byte " << at;
  }
}

TEST(TeleDiskImages, SoundImagesMadeHere) {
  const Bytes sound = sound_image();
  const TeleDiskReport r = check(sound);
  EXPECT_EQ(r.verdict, TeleDiskSound) << r.finding;
  EXPECT_EQ(r.tracks, 3u);
  EXPECT_EQ(r.sectors, 5u);
  EXPECT_EQ(r.finding, "sound TeleDisk 2.1 image, normal compression, 3 tracks, 5 sectors");
  // Bytes after the end mark, and an image without comment or tracks.
  EXPECT_EQ(check(sound + "\x27\x01\x85").verdict, TeleDiskSound);
  EXPECT_EQ(check(image_header("TD", 21, false) + "\xFF").verdict, TeleDiskSound);
  // The largest sector, 8192 bytes.
  Track big;
  Sector s = raw_sector(1, 'b');
  // Size code 2 is 512 bytes and each step doubles it, so 6 is 128 << 6 = 8192. Block and expanded
  // must be resized with it, or the sector would fail for another reason.
  s.size_code = 6;
  s.block = s.expanded = Bytes(8192, 'b');
  big.sectors = {s};
  EXPECT_EQ(check(image_header() + comment_block() + track_bytes(big) + "\xFF").verdict, TeleDiskSound);
}

TEST(TeleDiskImages, OneFaultEach) {
  const Bytes header = image_header() + comment_block();
  const auto one_track = [&](const Sector& s) {
    Track t;
    t.sectors = {s};
    return header + track_bytes(t) + "\xFF";
  };
  Sector wrong_crc = raw_sector(1, 'r');
  // The block stays as it was, so the data expands correctly but the recorded CRC belongs to
  // different data.
  wrong_crc.expanded[100] = 'x';
  Sector unknown = raw_sector(1, 'r');
  unknown.encoding = 3;
  Sector short_raw = raw_sector(1, 'r');
  short_raw.block.pop_back();
  Sector long_patterns = pattern_sector(1);
  // 257 repeats of two bytes make 514, two more than the sector holds.
  long_patterns.block = word(257) + "AB";
  Sector short_runs = run_sector(1);
  // Without its 112 literal bytes the block ends in their count, so back() is that count. Setting
  // it to 0 keeps the entry well formed, and the sector stops at 100 + 300 = 400 bytes.
  short_runs.block.resize(short_runs.block.size() - 112);
  short_runs.block.back() = char(0);  // the last literal run now holds 0 of its 112 bytes
  Sector spare_bytes = pattern_sector(1);
  spare_bytes.block += "\x01";
  Sector size_code = raw_sector(1, 'r');
  size_code.size_code = 7;
  Sector empty_block = raw_sector(1, 'r');
  Bytes empty_block_image = one_track(empty_block);
  // Past the track header (4) and the sector header (6) lies the length word of the data block. It
  // is zeroed by hand because sector_bytes counts the encoding byte and so can't write a length
  // below 1.
  const size_t data_header = header.size() + 4 + 6;
  empty_block_image[data_header] = 0;
  empty_block_image[data_header + 1] = 0;
  Bytes track_crc = one_track(raw_sector(1, 'r'));
  track_crc[header.size() + 1] = 5;  // the cylinder, not what the CRC covers
  Bytes comment_crc = image_header() + comment_block();
  // The third byte from the end is the "s" of "test", before "t" and the closing zero. The CRC was
  // made for the old text.
  comment_crc[comment_crc.size() - 3] = 'Q';
  comment_crc += "\xFF";
  const Bytes sound = sound_image();
  const auto many_tracks = [&](int count) {
    Bytes image = header;
    for (int i = 0; i < count; ++i) {
      Track t;
      // For 513 tracks the last has i = 512, and its cylinder 256 wraps to 0. No single track
      // header is out of range, so the count itself must give the fault.
      t.cylinder = uint8_t(i / 2);
      t.head = uint8_t(i % 2);
      image += track_bytes(t);
    }
    return image + "\xFF";
  };

  struct Case {
    const char* what;
    Bytes image;
    TeleDiskVerdict verdict;
  };
  // Cuts are placed by offset: header.size() + 100 falls in the raw data of the first sector,
  // which starts 13 bytes after the header and comment; 20 leaves 8 of the comment's 30 bytes; 11
  // splits the header CRC.
  const std::vector<Case> cases = {
      {"sector data CRC", one_track(wrong_crc), TeleDiskSectorCrc},
      {"unknown encoding", one_track(unknown), TeleDiskSectorEncoding},
      {"raw data one byte short", one_track(short_raw), TeleDiskSectorEncoding},
      {"patterns beyond the sector", one_track(long_patterns), TeleDiskSectorEncoding},
      {"runs short of the sector", one_track(short_runs), TeleDiskSectorEncoding},
      {"bytes after the sector is full", one_track(spare_bytes), TeleDiskSectorEncoding},
      {"size code beyond 8192", one_track(size_code), TeleDiskSectorSize},
      {"empty data block", empty_block_image, TeleDiskSectorEncoding},
      {"track header CRC", track_crc, TeleDiskTrackCrc},
      {"more tracks than a disk has", many_tracks(513), TeleDiskTrackCount},
      {"comment CRC", comment_crc, TeleDiskCommentCrc},
      {"no end mark", sound.substr(0, sound.size() - 1), TeleDiskCutShort},
      {"cut inside a sector", sound.substr(0, header.size() + 100), TeleDiskCutShort},
      {"cut inside the comment", header.substr(0, 20), TeleDiskCutShort},
      {"cut inside the header", header.substr(0, 11), TeleDiskCutShort},
      {"no signature", "PK" + sound.substr(2), TeleDiskNotAnImage},
      {"empty file", "", TeleDiskNotAnImage},
      {"TeleDisk 1.5 advanced compression", image_header("td", 15) + "\x01\x02", TeleDiskNotCheckable},
      {"second volume of a set", image_header("TD", 21, true, 1) + comment_block() + "\xFF",
       TeleDiskNotCheckable},
      {"advanced stream that makes nothing", image_header("td", 21), TeleDiskCutShort},
  };
  for (const Case& c : cases) {
    const TeleDiskReport r = check(c.image);
    EXPECT_EQ(r.verdict, c.verdict) << c.what << ": " << r.finding;
    EXPECT_FALSE(r.finding.empty()) << c.what;
    EXPECT_EQ(r.finding.find('\n'), std::string::npos) << c.what;
  }
  // Every track of a double-sided disk of 256 cylinders is not too many.
  EXPECT_EQ(check(many_tracks(512)).verdict, TeleDiskSound);
  // A normal image of TeleDisk 1.x is checked like any other.
  EXPECT_EQ(check(image_header("TD", 15) + comment_block() + "\xFF").verdict, TeleDiskSound);
}

TEST(TeleDiskImages, FindingsNameTheSector) {
  Sector wrong_crc = raw_sector(9, 'r');
  wrong_crc.expanded[0] = 'x';
  Track t;
  t.cylinder = 39;
  t.head = 1;
  t.sectors = {raw_sector(1, 'r'), wrong_crc};
  // The empty track in front shows that tracks are counted from 1 and that the sector is named by
  // its recorded number, 9, not by its place in the track.
  const TeleDiskReport r =
      check(image_header() + comment_block() + track_bytes(Track{}) + track_bytes(t) + "\xFF");
  EXPECT_EQ(r.finding, "sector 9 of track 2 (cylinder 39, head 1): data CRC is wrong");
  char computed[8];
  std::snprintf(computed, sizeof computed, "%04Xh", crc_of(image_header().substr(0, 10)));
  // The CRC word is replaced by two zeros, so the recorded value is known; the computed one comes
  // from the same ten bytes and is not written out here.
  EXPECT_EQ(check(image_header().substr(0, 10) + Bytes(2, '\0')).finding,
            std::string("image header CRC is wrong (recorded 0000h, computed ") + computed + ")");
}

TEST(TeleDiskImages, ReadErrorsAreNotTakenForShortImages) {
  SGT_NEED_CORPUS();
  const Bytes sound = sound_image();
  // With step 1 the error comes at the very offset: before the header, inside it, inside the
  // comment (bytes 12 to 41) and inside the literal bytes of the third sector.
  for (size_t fail_at : {size_t(0), size_t(5), size_t(40), size_t(600)}) {
    const TeleDiskReport r = check(sound, 1, fail_at);
    EXPECT_EQ(r.verdict, TeleDiskReadError) << "failing at " << fail_at << ": " << r.finding;
  }
  const Bytes advanced = read_corpus(CorpusImages[0].file);
  ASSERT_FALSE(advanced.empty());
  // Here the error has to come through the decompressor, which must not take it for the end of its
  // stream.
  EXPECT_EQ(check(advanced, 64, 1000).verdict, TeleDiskReadError);
}

TEST(TeleDiskCrc, KnownValues) {
  SGT_NEED_CORPUS();
  // The corpus headers carry CRCs made by TeleDisk itself.
  const Bytes header = read_corpus(CorpusImages[2].file).substr(0, 12);
  ASSERT_EQ(header.size(), 12u);
  // The shift binds tighter than the or, so the second byte is the high one. The casts keep bytes
  // of 80h and above from being sign-extended.
  EXPECT_EQ(crc_of(header.substr(0, 10)), uint8_t(header[10]) | uint8_t(header[11]) << 8);
  // The eight-byte tables give what one byte at a time gives, for every length.
  Bytes data;
  // The factor 37 is odd, so any 256 bytes in a row hold each byte value once; 300 bytes cover
  // them all, and the lengths leave each possible remainder after the eight-byte steps.
  for (int i = 0; i < 300; ++i) data += char(i * 37 + 11);
  for (size_t n = 0; n <= data.size(); ++n) {
    // The CRC so far goes back in as the third argument, so a CRC can be built up over pieces;
    // starting from 0 must match the call that leaves the argument out.
    uint16_t one_by_one = 0;
    for (size_t i = 0; i < n; ++i)
      one_by_one = teledisk_crc(reinterpret_cast<const uint8_t*>(&data[i]), 1, one_by_one);
    ASSERT_EQ(teledisk_crc(reinterpret_cast<const uint8_t*>(data.data()), n), one_by_one) << n;
  }
  EXPECT_EQ(crc_of("\x01"), 0xA097);
}

TEST(TeleDiskExpand, TheCorpusStreamsExpandToWhatTheWalkReads) {
  SGT_NEED_CORPUS();
  const Bytes image = read_corpus(CorpusImages[0].file);
  ASSERT_FALSE(image.empty());
  std::string expanded;
  teledisk_expand(reinterpret_cast<const uint8_t*>(image.data()) + 12, image.size() - 12, &expanded);
  // The same content as a normal image: only the signature differs.
  Bytes normal = image.substr(0, 12) + expanded;
  normal[0] = 'T';
  normal[1] = 'D';
  // The header CRC covers the signature, so it has to be made again after "td" becomes "TD", or
  // the check would stop at the header.
  const uint16_t crc = crc_of(normal.substr(0, 10));
  normal[10] = char(crc & 0xFF);
  normal[11] = char(crc >> 8);
  const TeleDiskReport r = check(normal);
  EXPECT_EQ(r.verdict, TeleDiskSound) << r.finding;
  EXPECT_EQ(r.sectors, 720u);
  // The comment text follows its CRC, its length and six more bytes, hence offset 10.
  EXPECT_EQ(expanded.substr(10, 18), "sector test - 360k");
  // Nothing in, nothing out; and any bytes expand without fault.
  teledisk_expand(nullptr, 0, &expanded);
  EXPECT_EQ(expanded, "");
  const Bytes noise(1000, '\xA5');
  teledisk_expand(reinterpret_cast<const uint8_t*>(noise.data()), noise.size(), &expanded);
  // The bound allows 60 bytes of output for each input bit: 1000 * 8 * 60 = 480,000.
  EXPECT_LE(expanded.size(), noise.size() * 8 * 60);
}

}  // namespace
