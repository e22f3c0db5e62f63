// The machine the pipeline tests run on: started once for the test program,
// with drive C: a fresh temporary host directory.
#pragma once
#include <filesystem>
#include <string>

// Host directory behind drive C:.
const std::filesystem::path& test_drive_c();
// Writes a host file below drive C: (path relative to its root, '/' separated).
std::filesystem::path write_c_file(const std::string& relative, const std::string& bytes);
std::string read_host_file(const std::filesystem::path& path);
