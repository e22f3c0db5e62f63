// A fresh temporary directory as drive C: for a fuzz target, set in
// SGT_DRIVES before the machine starts and removed when the target exits.
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline std::filesystem::path make_temp_drive_c(const char* prefix) {
  static std::filesystem::path drive_c;
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  drive_c = mkdtemp(pattern.data());
  setenv("SGT_DRIVES", ("C=" + drive_c.string()).c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(drive_c, ignored);
  });
  return drive_c;
}

// Writes the bytes as the file at path, or removes the file when not present.
inline void write_or_remove(const std::filesystem::path& path, bool present, const uint8_t* data,
                            size_t size) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (present)
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}
