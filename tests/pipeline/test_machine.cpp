// Starts the machine once for the pipeline tests: SGT_TIMER=fast so pauses
// cost nothing, drive C: a temporary directory removed at the end.
#include "tests/pipeline/test_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/machine.h"

namespace {

std::filesystem::path drive_c;

class MachineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "sgt-pipeline-XXXXXX").string();
    drive_c = mkdtemp(pattern.data());
    setenv("SGT_DRIVES", ("C=" + drive_c.string()).c_str(), 1);
    setenv("SGT_TIMER", "fast", 1);
    std::filesystem::current_path(drive_c);
    static char name[] = "pipeline_tests";
    static char* argv[] = {name, nullptr};
    machine_start(1, argv);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(drive_c, ignored);
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

}  // namespace

const std::filesystem::path& test_drive_c() { return drive_c; }

std::filesystem::path write_c_file(const std::string& relative, const std::string& bytes) {
  const std::filesystem::path path = drive_c / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string read_host_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
