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
  StatusDuplicate = 5,  // with --db: the same member set as a file the database knows; held
  StatusUsage = 64,     // EX_USAGE
  StatusConfig = 78,    // EX_CONFIG
};

// The exit status a verdict gives: its reason's (the status column of the
// table in common/verdict_words.cpp), and StatusError for a verdict and
// reason that do not go together.
int status_of_verdict(const VerdictRecord& record);

// The board whose way of calling a tester and reading its answer a run
// follows. Generic is the contract of the exit status and the JSON verdict;
// the others take the upload where that board names it and answer the way
// that board reads an answer.
enum class BoardProfile { Generic, Synchronet, Mystic, Wwiv, Maximus };

// "synchronet", "mystic", "wwiv", "maximus", "generic"; false for any other.
bool parse_board_name(const std::string& name, BoardProfile* board /* OUT */);
const char* board_name(BoardProfile board);
// The board that set up the environment, where one sets it unambiguously:
// Synchronet gives every native program SBBSCTRL and SBBSNODE. Nothing else
// is guessed (a file name, a directory never says which board runs).
BoardProfile board_from_environment(bool have_sbbsctrl, bool have_sbbsnode);
// The boards that take a failed upload out of their file area themselves
// when the exit status says so, and so need it out of the way first
// (Synchronet deletes the file at the path on any status but 0).
bool board_deletes_on_failure(BoardProfile board);
// The boards that look only at whether the file is still at its path.
bool board_reads_only_presence(BoardProfile board);

struct CheckOptions {
  std::string config = "/etc/siftgate/SGT.CFG";
  std::string upload;
  BoardProfile board = BoardProfile::Generic;  // preset from the environment; --board overrides
  std::vector<std::string> words;              // the words that name the upload
  std::string json;                            // empty: none; "-": standard output
  std::string description_file;                // empty: none
  std::string caller;
  std::string db;  // --db: a sweep's database, asked for duplicates; empty: not asked
  bool screen = false;
  bool help = false;
  bool version = false;
};

// Reads the command line (argv[1..]). False with *error set on a bad one.
// The upload's words go together the way the board gives them: one path
// (generic, Mystic); Synchronet's bare %F, whose blanks split a path into
// words; WWIV's directory and name; Maximus's path, stem, extension (and its
// directory and task number, not used).
bool parse_check_options(const std::vector<std::string>& words, CheckOptions* options /* OUT */,
                         std::string* error /* OUT */);

// True when the host name is a DOS 8.3 name as it stands: upper case, the
// characters DOS allows, 1-8 before one optional dot and 1-3 after it, and
// no device name (NUL, COM1.ZIP), which DOS would open instead of the file.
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
// With cp437_only the bytes are code page 437 whatever they look like (a
// board that keeps its descriptions in it, as Synchronet does).
DescriptionText read_description(const std::string& bytes, bool cp437_only = false);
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

// The one line Synchronet keeps as a file's description (sbbsfile.des read
// back: its first line, at most 58 characters): the finished description's
// first line that holds text (UTF-8 lines, without PCBoard's name and size
// head), else the caller's own (code page 437); in code page 437, control
// bytes as blanks, blanks cut at both ends.
constexpr size_t SynchronetDescriptionWidth = 58;
std::string synchronet_description_line(const std::vector<std::string>& finished_utf8,
                                        const std::vector<std::string>& caller_cp437);

// The first line of a file Synchronet wrote (sbbsfile.nam, sbbsfile.des):
// up to the first line end, trailing blanks cut, as Synchronet reads it.
std::string first_line(const std::string& bytes);

// What a run leaves in its private directory before it moves the upload, so
// that a later run can tell when it died (by its pid and that process's
// identity, never by age) and put the upload where it belongs.
struct RunRecord {
  long pid = 0;
  std::string identity;      // host_process_identity of the run
  std::string upload;        // the upload's host path as the board named it
  std::string parked;        // where the file lies while the pass runs
  bool own_parking = false;  // parked in a directory of the run's own
};
std::string run_record_text(const RunRecord& record);
// False for a record that is not whole (a run killed while writing it).
bool parse_run_record(const std::string& text, RunRecord* record /* OUT */);

// The name to try the n-th time a name is taken in a directory: the name
// itself for 0, else "stem~n.ext" (the extension kept, so that the type
// still shows).
std::string numbered_name(const std::string& name, int n);
