// sgtcheck: one pass of the tester over an upload named by its host path, for
// the upload hooks of Linux boards (Synchronet's Testable File Types,
// Mystic's TestCmdLine, any board's hook). The pieces here are the ones a
// pass is built around; check_upload in main.cpp runs them in order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/verdict_json.h"

// Exit statuses, one per outcome; nothing but a passed upload gives 0.
enum CheckStatus : int {
  StatusPassed = 0,
  StatusRejected = 1,
  StatusInfected = 2,
  StatusNotAllowed = 3,
  StatusError = 4,
  StatusUsage = 64,   // EX_USAGE
  StatusConfig = 78,  // EX_CONFIG
};

// The exit status a verdict gives.
int status_of_verdict(const VerdictRecord& record);

struct CheckOptions {
  std::string config = "/etc/siftgate/SGT.CFG";
  std::string upload;
  std::string json;              // empty: none; "-": standard output
  std::string description_file;  // empty: none
  std::string caller;
  bool screen = false;
  bool help = false;
  bool version = false;
};

// Reads the command line (argv[1..]). False with *error set on a bad one.
bool parse_check_options(const std::vector<std::string>& words, CheckOptions* options /* OUT */,
                         std::string* error /* OUT */);

// True when the host name is a DOS 8.3 name as it stands: upper case, the
// characters DOS allows, 1-8 before one optional dot and 1-3 after it, and
// no device's name (NUL, COM1.ZIP, CLOCK$).
bool is_dos_name(const std::string& name);

// The extension an alias keeps (upper case, DOS characters, at most 3), empty
// when the name has none.
std::string alias_extension(const std::string& host_name);
// The alias of a run: prefix (8 characters) plus the extension.
std::string alias_name(const std::string& prefix, const std::string& host_name);

// The host name to give an upload back under, from its own long name and the
// DOS name the pass left it under: its own name while the extension stayed,
// else its own stem with the new extension (in the case of its own).
std::string given_back_name(const std::string& own_name, const std::string& dos_name);

// A description in: the bytes of a description file as CP437 lines (UTF-8
// read as UTF-8 when it is well-formed, anything else taken as CP437).
struct DescriptionText {
  std::vector<std::string> lines;  // code page 437
  bool utf8 = false;               // written back as UTF-8
  bool crlf = false;               // lines ended by CR LF
};
DescriptionText read_description(const std::string& bytes);
// The lines back in the file's own encoding and line ends.
std::string write_description(const DescriptionText& text, const std::vector<std::string>& utf8_lines);

// PCBoard's UPDESC for a description: the name in columns 1-12, a blank size
// field in 15-21, the date MM-DD-YY in 24-31, the first line from column
// 34, further lines as 31 blanks, "| " and the text; CR LF after each.
std::string updesc_text(const std::string& dos_name, const std::string& date,
                        const std::vector<std::string>& lines);

// pcboard.sys for a run: the caller's name (upper case, code page 437) and,
// with a channel named, a remote caller on COM1 whose terminal is probed.
std::string node_record_for(const std::string& caller, bool remote);
