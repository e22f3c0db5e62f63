// The stream behind a TeleDisk image's header as TDCHECK.EXE expands it:
//   bench_teledisk FILE
// writes to standard output the expansion of an advanced-compression image's
// stream (the bytes after its 12-byte header), or that stream as it stands
// for a normal image: the data TDCHECK.EXE walks, for a baseline to unpack.
#include "dos_tools/shared/teledisk.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_teledisk FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return 1;
  if (image.size() < 12) return 1;
  std::string stream = image.substr(12);
  if (image[0] == 't') {
    std::string expanded;
    teledisk_expand(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), &expanded);
    stream = expanded;
  }
  std::fwrite(stream.data(), 1, stream.size(), stdout);
  return 0;
}
