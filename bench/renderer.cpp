// Throughput of renderer_write on 10 MB of ANSI art, beside libvterm (its
// screen layer, 80 x 25, 8-bit characters) fed the same bytes in the same
// pieces.
//
// Usage: bench_renderer [piece size in bytes]   (default 4096)
// Prints: "<renderer seconds> <libvterm seconds>" (libvterm seconds 0 when the
// build had no libvterm).
#include "tester/callerio/renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bios_data.h"
#include "platform/memory.h"

#ifdef SGT_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr size_t ArtSize = 10 * 1024 * 1024;

// A small deterministic generator so that every run draws the same art.
uint32_t seed = 0x5146u;
uint32_t next_random(uint32_t range) {
  seed = seed * 1664525u + 1013904223u;
  return (seed >> 8) % range;
}

// Art as ANSI editors save it: colour changes, runs of block characters and
// text, cursor moves, line ends that scroll, now and then a line erase or a
// clear screen.
std::string make_art() {
  static const char blocks[] = "\xDB\xB0\xB1\xB2\xDC\xDF\xDD\xDE\xFE\xC4\xCD\xB3\xBA";
  static const char words[] = "SiftGate ANSI art test line: the quick brown fox jumps over the lazy dog ";
  std::string art;
  art.reserve(ArtSize + 256);
  char sequence[32];
  while (art.size() < ArtSize) {
    switch (next_random(16)) {
      case 0:
      case 1:
      case 2:
        std::snprintf(sequence, sizeof sequence, "\x1b[%u;%u;%um", next_random(2), 30 + next_random(8),
                      40 + next_random(8));
        art += sequence;
        break;
      case 3:
        std::snprintf(sequence, sizeof sequence, "\x1b[%um", 30 + next_random(8));
        art += sequence;
        break;
      case 4:
      case 5:
      case 6:
      case 7: {
        const uint32_t n = 1 + next_random(24);
        const char block = blocks[next_random(sizeof blocks - 1)];
        art.append(n, block);
        break;
      }
      case 8:
      case 9: {
        const uint32_t start = next_random(sizeof words - 20);
        art.append(words + start, 1 + next_random(18));
        break;
      }
      case 10:
      case 11:
        art += "\r\n";
        break;
      case 12:
        std::snprintf(sequence, sizeof sequence, "\x1b[%u;%uH", 1 + next_random(24), 1 + next_random(80));
        art += sequence;
        break;
      case 13:
        std::snprintf(sequence, sizeof sequence, "\x1b[%u%c", 1 + next_random(10), "ABCD"[next_random(4)]);
        art += sequence;
        break;
      case 14:
        art += next_random(2) ? "\x1b[s" : "\x1b[u";
        break;
      case 15:
        art += next_random(40) ? "\x1b[K" : "\x1b[2J";
        break;
    }
  }
  return art;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double time_renderer(const std::string& art, size_t piece) {
  // The data area of a colour adapter in mode 3, as the BIOS leaves it.
  real_write_byte(BiosDataSegment, BdaVideoMode, 3);
  real_write_word(BiosDataSegment, BdaColumns, 80);
  real_write_word(BiosDataSegment, BdaPageSize, 0x1000);
  real_write_word(BiosDataSegment, BdaPageOffset, 0);
  real_write_word(BiosDataSegment, BdaCrtPort, 0x3D4);
  real_write_byte(BiosDataSegment, BdaLastRow, 24);
  renderer_init();
  renderer_set_window(0, 1, 1, 80, 24);
  renderer_set_default_attribute(0x07);
  renderer_set_attribute(0x07);
  renderer_set_colour_mode(7);
  const auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < art.size(); at += piece)
    renderer_write(art.data() + at, std::min(piece, art.size() - at));
  return seconds_since(start);
}

double time_vterm(const std::string& art, size_t piece) {
#ifdef SGT_HAVE_VTERM
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  const auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < art.size(); at += piece)
    vterm_input_write(vt, art.data() + at, std::min(piece, art.size() - at));
  const double elapsed = seconds_since(start);
  vterm_free(vt);
  return elapsed;
#else
  (void)art;
  (void)piece;
  return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const size_t piece = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4096;
  if (piece == 0) return 2;
  const std::string art = make_art();
  // Paired, alternating runs (the order swapped every other pair), each side
  // the median of its runs, as every benchmark reports; one untimed run of
  // each first, for the page faults and caches of a first pass.
  constexpr int Pairs = 7;
  time_renderer(art, piece);
  time_vterm(art, piece);
  std::vector<double> renderer, vterm;
  for (int run = 0; run < Pairs; ++run) {
    if (run % 2 == 0) {
      renderer.push_back(time_renderer(art, piece));
      vterm.push_back(time_vterm(art, piece));
    } else {
      vterm.push_back(time_vterm(art, piece));
      renderer.push_back(time_renderer(art, piece));
    }
  }
  std::printf("%.4f %.4f\n", median(renderer), median(vterm));
  return 0;
}
