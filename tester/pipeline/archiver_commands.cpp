// The archiver command table.
#include "tester/pipeline/archiver_commands.h"

ArchiverCommands archiver_row(const Config& config, int type) {
  switch (type) {
    case UploadZip: {
      const std::string& d = config.zip_dir;
      return {d + "PKUNZIP.EXE -o -d ", d + "PKZIP.EXE -ex -a -k -p -r ", d + "PKUNZIP.EXE -t ",
              d + "PKZIP.EXE -d "};
    }
    case UploadArj: {
      const std::string& d = config.arj_dir;
      return {d + "ARJ.EXE x -y ", d + "ARJ.EXE a -y -s1 -r ", d + "ARJ.EXE t -y ", d + "ARJ.EXE d -y "};
    }
    case UploadLzh: {
      const std::string& d = config.lha_dir;
      return {d + "LHA.EXE x -m1 ", d + "LHA.EXE a -m -r ", d + "LHA.EXE t -m ", d + "LHA.EXE d -m "};
    }
    default:
      return {};
  }
}

void select_archiver_commands(RunState& state) {
  if (!is_archive(state.upload_type)) return;
  ArchiverCommands row = archiver_row(state.config, state.upload_type);
  state.extract_command = std::move(row.extract_command);
  state.add_command = std::move(row.add_command);
  state.test_command = std::move(row.test_command);
  state.delete_command = std::move(row.delete_command);
}
