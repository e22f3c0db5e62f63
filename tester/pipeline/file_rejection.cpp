// The ending of a pass for a picture or disk image that failed its test.
#include "tester/pipeline/file_rejection.h"

#include "platform/dos_names.h"
#include "tester/pipeline/holding.h"

std::string tested_file_name(const std::string& path) { return dos_name_part(path); }

Ending reject_for_tested_file(RunState& state, const std::string& first, const std::string& second,
                              const std::string& third) {
  const std::string indent(31, ' ');
  state.report_text = indent + first + "\r\n" + indent + second + "\r\n" + indent + third;
  if (state.uploaded_by_flag) state.report_text += "   Uploaded By:" + state.caller_name;
  move_to_holding(state, state.config.holding_dir);
  state.end_kind = EndRan;
  state.failed = true;
  return finish_run(state, " ");
}
