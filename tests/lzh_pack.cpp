// The end-to-end tests' maker of LZH archives, with the project's own writer
// (Debian's only LZH archiver besides it, jlha, runs on Java):
//
//   sgt_lzh_pack [-h0|-h1|-h2] ARCHIVE NAME...   makes ARCHIVE anew of the
//       named files (a directory: every file below it) under the names
//       given, relative to the current directory
//   sgt_lzh_pack -l ARCHIVE                     prints the stored names
//
// Names are stored exactly as given (any case, blanks, long names), and a
// name given twice is stored twice, as a Unix archiver may store them: the
// tests hand the tester the archives a DOS program could never write.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos_tools/shared/lzh_writer.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int level = LzhDefaultLevel;
  bool list = false;
  if (!args.empty() && args[0].size() == 3 && args[0].compare(0, 2, "-h") == 0 && args[0][2] >= '0' &&
      args[0][2] <= '2') {
    level = args[0][2] - '0';
    args.erase(args.begin());
  } else if (!args.empty() && args[0] == "-l") {
    list = true;
    args.erase(args.begin());
  }
  if (args.empty() || (!list && args.size() < 2)) {
    std::fprintf(stderr, "usage: sgt_lzh_pack [-h0|-h1|-h2] ARCHIVE NAME... | -l ARCHIVE\n");
    return 2;
  }
  if (list) {
    std::ifstream in(args[0], std::ios::binary);
    const std::string existing(std::istreambuf_iterator<char>(in), {});
    uint64_t prefix = 0;
    std::vector<LzhStoredMember> members;
    if (!lzh_read_layout(existing, &prefix, &members)) return 1;
    for (const LzhStoredMember& m : members) std::printf("%s\n", m.name.c_str());
    return 0;
  }
  std::string archive;
  std::vector<LzhAddition> additions;
  for (size_t i = 1; i < args.size(); ++i) {
    if (fs::is_directory(args[i])) {
      std::vector<std::string> below;
      for (const auto& e : fs::recursive_directory_iterator(args[i]))
        if (e.is_regular_file()) below.push_back(e.path().string());
      std::sort(below.begin(), below.end());
      for (const std::string& b : below) additions.push_back({b, b});
    } else {
      additions.push_back({args[i], args[i]});
    }
  }
  for (const LzhAddition& a : additions) {
    LzhFileInfo info;
    std::string data;
    if (!lzh_read_file(a.host_path, a.stored_name, &info, &data) ||
        !lzh_member_bytes(info, reinterpret_cast<const uint8_t*>(data.data()), data.size(), level,
                          &archive)) {
      std::fprintf(stderr, "sgt_lzh_pack: cannot add %s\n", a.stored_name.c_str());
      return 1;
    }
  }
  archive.push_back('\0');
  return lzh_write_file(args[0], archive) ? 0 : 1;
}
