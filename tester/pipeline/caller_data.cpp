// PCBoard's caller data. pcboard.sys is PCBoard's fixed-layout node record:
// only the bytes below are read, and a file shorter than the record reads as
// if padded with blanks. SRCONFIG is a text file in the same node directory of
// which only the 32nd line counts.
#include "tester/pipeline/caller_data.h"

#include <cstdint>
#include <string>

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"
#include "tester/callerio/serial.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/operator_notes.h"

namespace {

// pcboard.sys: offsets 0-based, lengths in bytes, fields padded with blanks.
constexpr uint16_t NodeRecordLength = 145;
constexpr size_t ColourOffset = 11;   // "Y": the caller's terminal shows colour
constexpr size_t ConnectOffset = 18;  // connect speed as text, or "Local"
constexpr size_t ConnectLength = 5;
constexpr size_t FirstNameOffset = 25;
constexpr size_t FirstNameLength = 15;
constexpr size_t FullNameOffset = 84;  // its first character says whether a caller is on
constexpr size_t FullNameLength = 25;
constexpr size_t ComPortOffset = 125;  // a digit
constexpr size_t AnsiOffset = 128;     // not 0: the terminal understands ANSI

constexpr const char* LocalConnect = "Local";
constexpr int UploadedByLine = 32;  // SRCONFIG's line with the "Uploaded By" switch

constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t LineFeed = 0x0A;
constexpr uint16_t ReadBlock = 512;

// The first NodeRecordLength bytes of pcboard.sys, blank-padded. False when the
// file cannot be opened.
bool read_node_record(const std::string& path, std::string* record /* OUT */) {
  uint16_t handle = 0;
  if (dos_open(path, OpenRead | ShareDenyNone, &handle) != dos_ok) return false;
  std::string bytes(NodeRecordLength, ' ');
  uint16_t have = 0;
  while (have < NodeRecordLength) {
    uint16_t done = 0;
    if (dos_read(handle, bytes.data() + have, static_cast<uint16_t>(NodeRecordLength - have), &done) !=
            dos_ok ||
        done == 0)
      break;
    have = static_cast<uint16_t>(have + done);
  }
  dos_close(handle);
  *record = bytes;
  return true;
}

// The number of the 32nd line of SRCONFIG, as parse_number reads the whole
// line however long it is (300 blanks and "1" is 1), taken a character at a
// time so that no line is kept: lines end in a carriage return, the line feed
// after it is not part of the next line. A file with fewer lines gives an
// empty line (0). False when the file cannot be opened.
bool read_uploaded_by_number(const std::string& path, int32_t* number /* OUT */) {
  uint16_t handle = 0;
  if (dos_open(path, OpenRead | ShareDenyNone, &handle) != dos_ok) return false;
  NumberReader current;
  int line_number = 1;
  char buffer[ReadBlock];
  uint16_t done = 0;
  while (line_number <= UploadedByLine && dos_read(handle, buffer, ReadBlock, &done) == dos_ok && done > 0) {
    for (uint16_t i = 0; i < done && line_number <= UploadedByLine; ++i) {
      const auto c = static_cast<uint8_t>(buffer[i]);
      if (c == CarriageReturn) {
        ++line_number;
      } else if (c != LineFeed && line_number == UploadedByLine) {
        number_reader_feed(current, static_cast<char>(c));
      }
    }
  }
  dos_close(handle);
  *number = number_reader_value(current);
  return true;
}

std::string field(const std::string& record, size_t offset, size_t length) {
  return trim_right(record.substr(offset, length));
}

}  // namespace

void set_local_caller(RunState& state) {
  state.connect_text = LocalConnect;
  state.local_mode = true;
  state.caller_colour = true;
  state.caller_ansi = true;
  set_colour_strings(state);
  state.caller_name = "The Sysop";
  state.caller_first_name = "Sysop";
}

void read_caller_data(RunState& state) {
  const std::string node_file = state.config.node_dir + "\\pcboard.sys";
  std::string record;
  // A node record that exists but cannot be opened counts as a missing one.
  if (!file_exists(node_file) || !read_node_record(node_file, &record)) {
    // PCBoard writes it for every caller: without it (a test run that forgot
    // "/L", a wrong line 1) the pass quietly shows the plain screen to no
    // caller. A host that runs the pass with nobody watching chose that.
    if (!state.pauses_unseen)
      tell_operator("no pcboard.sys in the node directory " + describe_path(state.config.node_dir) +
                    " (SGT.CFG line 1): the pass runs without a caller, on the plain screen; end the command "
                    "line with /L for a run at the console");
    return;
  }

  state.connect_text = field(record, ConnectOffset, ConnectLength);
  state.local_mode = state.connect_text == LocalConnect;
  state.caller_colour = record[ColourOffset] == 'Y';
  set_colour_strings(state);
  state.caller_first_name = field(record, FirstNameOffset, FirstNameLength);

  const char first = record[FullNameOffset];
  if (first < 'A' || first > 'Z') {
    // Nobody logged in: a local run without the fixed local names.
    state.local_mode = true;
    state.comm_port = 0;
    return;
  }
  state.caller_name = capitalise_words(lower_case(field(record, FullNameOffset, FullNameLength)));
  state.caller_ansi = record[AnsiOffset] != 0;
  state.comm_port = static_cast<int16_t>(parse_number(std::string(1, record[ComPortOffset])));

  int32_t number = 0;
  if (read_uploaded_by_number(state.config.node_dir + "\\SRCONFIG", &number))
    state.uploaded_by_flag = number != 0;

  if (!state.local_mode) {
    open_caller_port(state);
    if (!state.caller_ansi) probe_ansi(state);
  }
}
