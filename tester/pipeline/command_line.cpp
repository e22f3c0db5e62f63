// The command-line grammar of SIFTGATE.
#include "tester/pipeline/command_line.h"

#include "common/text_helpers.h"

const char* const UsageText =
    "\x1b[0;1;33;41mUse: SIFTGATE SGT.CFG <TESTFILE> <TEST or UPLOAD> <UPDESC File path/name>\x1b[0m";

namespace {

bool is_separator(char c) { return c == ' ' || c == ';'; }
bool is_step_over(char c) { return c == ' ' || c == '\t' || c == '\0'; }

}  // namespace

std::string prepare_command_tail(const std::string& dos_tail) {
  size_t start = 0;
  while (start < dos_tail.size() && (dos_tail[start] == ' ' || dos_tail[start] == '\t')) ++start;
  return upper_case(dos_tail.substr(start));
}

std::string next_token(const std::string& tail, size_t& position) {
  if (position >= tail.size()) {
    position = tail.size();
    return {};
  }
  const size_t start = position;
  size_t at = position;
  while (at < tail.size() && is_step_over(tail[at])) ++at;
  while (at < tail.size() && !is_separator(tail[at])) ++at;
  std::string token = tail.substr(start, at - start);
  position = at < tail.size() ? at + 1 : at;
  return token;
}

bool local_switch_given(const std::string& tail) { return tail.ends_with("/L"); }

bool command_line_refused(const std::string& tail) {
  const size_t blank = tail.find(' ');
  return blank == std::string::npos || blank < 3;
}

void parse_command_line(RunState& state, const std::string& tail) {
  state.local_mode = local_switch_given(tail);
  size_t position = 0;
  state.config_name = next_token(tail, position);
  state.test_file = next_token(tail, position);
  state.mode_word = next_token(tail, position);
  state.updesc_path = next_token(tail, position);
  next_token(tail, position);  // the "/L" switch or nothing; its place is not used
  state.test_mode = !state.mode_word.empty() && state.mode_word[0] == 'T';
  const size_t backslash = state.test_file.rfind('\\');
  if (backslash == std::string::npos) {
    state.upload_dir.clear();
    state.upload_name = state.test_file;
  } else {
    state.upload_dir = state.test_file.substr(0, backslash + 1);
    state.upload_name = state.test_file.substr(backslash + 1);
  }
}
