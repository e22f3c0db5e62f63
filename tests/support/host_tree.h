// Host directory trees for the tests of the stand-ins' extraction: what a
// tree holds after an extraction.
#pragma once
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

inline std::string read_host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// relative path -> contents, "<dir>" for a directory and "<other>" for
// anything that is neither (a link, a device, a FIFO); links are not followed.
inline std::map<std::string, std::string> host_tree(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    const auto status = fs::symlink_status(e.path());
    if (fs::is_directory(status))
      found[rel] = "<dir>";
    else if (fs::is_regular_file(status))
      found[rel] = read_host_file(e.path().string());
    else
      found[rel] = "<other>";
  }
  return found;
}
