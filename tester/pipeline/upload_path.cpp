// Refusing upload paths that DOS would not take as the file they name.
#include "tester/pipeline/upload_path.h"

#include "common/file_helpers.h"
#include "common/sgt_config.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/host_files.h"
#include "tester/pipeline/holding.h"
#include "tester/pipeline/operator_notes.h"
#include "tester/pipeline/verdict.h"

namespace {

// The kind of the host entry the upload path names, not following a link;
// Unknown when there is none.
HostEntryKind host_kind(const std::string& dos_path) {
  std::string host;
  if (dos_host_path(dos_path, &host) != dos_ok) return HostEntryKind::Unknown;
  HostFileInfo info;
  return host_lstat(host, &info) == HostFileOk ? info.kind : HostEntryKind::Unknown;
}

}  // namespace

StageEnd refuse_device_upload(RunState& state) {
  const std::string device = dos_device_named(trim_right(state.test_file));
  // A FIFO, socket or device node under an ordinary name is no file either:
  // opening it could wait forever or read what is no upload.
  const bool special = device.empty() && host_kind(state.test_file) == HostEntryKind::Other;
  if (device.empty() && !special) return std::nullopt;
  if (special)
    tell_operator("the upload " + state.test_file +
                  " is no plain file on the host (a FIFO, socket or device node): nothing is read from it, "
                  "and it stays where it is");
  else
    tell_operator("the upload " + state.test_file + " names the DOS device " + device +
                  ", which DOS finds in every directory: the pass would read the device, not the file, so "
                  "nothing is tested and the upload stays where it is; give it a name that is no device "
                  "(CON, NUL, AUX, PRN, COM1-COM4, LPT1-LPT3, CLOCK$, with any extension)");
  // The result file goes to the node directory when the configuration
  // names one (the check comes before the pass has read it).
  if (count_lines(state.config_name) == ConfigLineCount) state.config = read_config(state.config_name);
  state.end_kind = EndUploadMissing;
  state.failed = true;
  note_verdict_reason(state, Reason::Missing);
  return finish_run(state, " ");
}

StageEnd hold_linked_upload(RunState& state) {
  if (host_kind(state.test_file) != HostEntryKind::Link) return std::nullopt;
  const std::string holding = state.config.holding_dir;
  const std::string held = holding + "\\" + state.upload_name;
  // The link itself is renamed into the holding directory (on the same
  // drive); what it points to is never opened. The pass then holds it where
  // it now lies, as it holds an upload that is in the holding directory
  // already.
  const bool moved = !holding.empty() && !name_exists(held) && dos_rename(state.test_file, held) == dos_ok;
  if (!moved) {
    tell_operator("the upload " + describe_path(state.test_file) +
                  " is a symbolic link, which is never followed; it could not be moved to the holding "
                  "directory " +
                  describe_path(holding) + " and stays where it is, untested");
    state.end_kind = EndUploadMissing;
    state.failed = true;
    note_verdict_reason(state, Reason::Missing);
    return finish_run(state, " ");
  }
  tell_operator(
      "the upload " + describe_path(state.test_file) +
      " is a symbolic link, which is never followed: the link itself goes to the holding directory " +
      describe_path(holding) + " untested");
  state.test_file = held;
  state.upload_dir = holding + "\\";
  note_verdict_reason(state, Reason::Damaged);
  return hold_failed_upload(state, "Upload is a link, not a file. Moving File to Holding DIR",
                            "is a link, not a file");
}
