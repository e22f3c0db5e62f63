// The run state: the one record of a SIFTGATE pass. The driver owns it; every
// stage reads and writes it directly and returns nothing in any other way.
//
// Lifecycle (end_kind, failed -> result file):
//   start-up: command line too short      EndRefused, failed -> PCBFAIL.TXT in the current root [run_pass]
//   upload missing                        EndUploadMissing   -> PCBPASS.TXT in the current root [run_pass]
//   configuration without 35 lines        program ends, no result file [refuse_configuration]
//   a stage rejects (test, age, GIF, TD)  EndRan, failed     -> PCBFAIL.TXT in node_dir [stage]
//   virus found, type not allowed         EndRan             -> PCBPASS.TXT; upload in a holding dir
//   success                               EndRan             -> PCBPASS.TXT [announce_success]
// With EndRan finish_run erases the work directory. Every ending goes
// through finish_run, which returns the pass's Ending (its Outcome) to the
// driver and on to the program's main, the one that ends the process; only
// the configuration refusal and the swap executor's failed reload end the
// program directly.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/sgt_config.h"
#include "common/verdict_words.h"

enum UploadType : int16_t {
  UploadOther = 0,
  UploadZip = 1,
  UploadArj = 2,
  UploadLzh = 3,
  UploadGif = 4,
  UploadTeleDisk = 5,
};

// No conversion: the convert_target of a board that repacks nothing.
constexpr UploadType ConvertNone = UploadOther;

// How a pass ended, for finish_run (see the lifecycle above).
enum EndKind : int16_t {
  EndRefused = 0,        // before the configuration: nothing was touched
  EndRan = 1,            // the pass ran: finish_run empties the work directory
  EndUploadMissing = 2,  // the upload was not there
};

// One acceptance flag per UploadType. The table has places 0 to 10, more than
// the five types recognised, so that any type number up to 10 is looked up
// in it rather than past its end; places 0 (other files) and 6 to 10 stay
// false.
constexpr size_t AcceptPlaces = 11;

inline bool is_archive(int type) { return type >= UploadZip && type <= UploadLzh; }

struct RunState {
  // Command line (driver, start-up).
  std::string config_name;  // first token
  std::string test_file;    // second token, upper-cased with the tail
  std::string mode_word;    // third token
  bool test_mode = false;   // mode_word starts with "T"
  // Nobody can see this pass's screen: no local console and no caller (set
  // by a host that runs the pass for a hook, before run_pass). The pauses
  // that give a watcher time to read each status line are then skipped;
  // every text still goes to the screen, the pause log and the verdict.
  bool pauses_unseen = false;
  std::string updesc_path;  // fourth token; defaulted to node_dir + "\UPDESC"
  bool local_mode = false;  // "/L" ended the tail, or pcboard.sys says local
  std::string upload_dir;   // test_file up to and including its last backslash
  std::string upload_name;  // after it; trimmed once the screen is drawn

  // Configuration (read_config) and the values derived in the driver.
  Config config;
  std::array<bool, AcceptPlaces> accept{};  // per UploadType; 0 and 6-10 stay false
  UploadType convert_target = ConvertNone;  // UploadZip, UploadArj, UploadLzh or ConvertNone
  bool convert_other = false;               // false without a conversion type and for GIF uploads
  bool gif_testing = false;
  bool teledisk_testing = false;

  // Classification and the archiver commands (driver, from the first 60 bytes).
  UploadType upload_type = UploadOther;
  UploadType arrived_as = UploadOther;  // upload_type as detected, before any conversion
  std::string extract_command;          // archiver_commands: prefixes with a trailing blank
  std::string add_command;
  std::string test_command;
  std::string delete_command;

  // Stage results.
  bool allowed = true;                 // false once the type was found not allowed
  std::vector<std::string> file_list;  // [0] = pattern; names as list_files wrote them
  int16_t file_count = 0;
  std::string imported_description;  // "FILE_ID.DIZ", "DESC.SDI" or empty
  int16_t overage_count = 0;
  int32_t oldest_file_day = 99999999;
  int32_t newest_file_day = 0;
  std::string oldest_file_text;
  std::string newest_file_text;
  std::string gif_resolution_text;

  // A conversion in progress (convert_upload): the archive being made (under
  // a private name when it is to take the upload's own), empty outside it.
  // A pass stopped in the middle deletes it before the upload is held.
  std::string conversion_new_path;

  // Work directory (enter_work_directory): entered for this pass, so that
  // finish_run empties it; or why it could not be used.
  bool work_dir_entered = false;
  std::string work_dir_problem;
  bool work_dir_in_use = false;  // refused: another pass held it locked for the whole wait
  // The entered work directory's host identity: it is emptied only while
  // work_dir still reaches this very directory, and not through a link.
  uint64_t work_dir_device = 0;
  uint64_t work_dir_inode = 0;

  // Ending.
  EndKind end_kind = EndRefused;
  bool failed = false;      // PCBFAIL.TXT instead of PCBPASS.TXT
  std::string report_text;  // continuation lines joined by CR LF, last without

  // Child programs.
  std::string shell_prefix;                         // COMSPEC + " /C "
  static inline const std::string newline{"\r\n"};  // the line end of everything a pass writes
  int16_t result_code = 0;                          // of the last outside program
  // Why run_command's last program was not run at all (the swap executor
  // found no room for SIFTGATE's image, or could not give its memory up);
  // empty when it ran. Its result is then the executor's status, that
  // operation's failure; a stage that would read the failure as damage, a
  // find or a failed check ends the pass as the board's limit instead
  // (end_if_not_run).
  std::string not_run_reason;
  // Why run_command's last command was not run at all because its program
  // lies where uploads do (program_places.h); empty when it was not refused.
  // Whatever the stage, the pass then ends as the board's limit
  // (end_if_stopped), since the board's configuration let it reach there.
  std::string refused_program;

  // Caller data (pcboard.sys, SRCONFIG, or the fixed local values).
  std::string connect_text;
  bool caller_colour = false;
  bool caller_ansi = false;
  std::string caller_first_name;
  std::string caller_name;
  int16_t comm_port = 0;
  bool uploaded_by_flag = false;
  bool caller_port_opened = false;  // caller output on: open_caller_port ran (even if the open failed)

  // The verdict record (verdict.cpp) for the host's callers: why the pass
  // ended as it did, what the scanner named, where the upload was held and
  // the report filed with it (move_to_holding empties report_text).
  Reason verdict_reason = Reason::None;  // None while nothing rejected
  std::string scanner_finding;           // the scanner's names for its finds, ", " between
  std::string held_path;                 // DOS path the upload was held under; empty when not held
  std::string held_report;               // the report lines move_to_holding filed
  int64_t pass_started_us = 0;           // host monotonic clock at start-up

  // Colour strings of the status screen; empty until set from caller_colour.
  std::string normal_colour;
  std::string failure_colour;
};

// What a pass ended with, for the program that ran it (siftgate's verdict
// file and log line, sgtcheck's exit status, JSON and log line, the record
// of a held upload): formed once, by finish_run, from the run state at the
// end of the pass.
struct Outcome {
  Verdict verdict = Verdict::Error;
  Reason reason = Reason::None;
  std::string signature;  // the scanner's names for its finds (UTF-8), ", " between
  std::string path;       // host path of the upload now (held, or where it lies); empty when gone
  std::string name;       // its name there
  std::vector<std::string> description;  // the finished description, plain UTF-8 lines (a pass that ran)
  std::vector<std::string> report;       // the report lines filed with a held upload, plain
  int64_t files = -1;                    // -1: not counted (a pass that did not run)
  std::string newest;                    // MM/DD/YY; empty when not dated
  std::string oldest;
  std::string resolution;  // of a tested GIF
  std::string node;        // host path of the node directory
  std::string upload;      // the upload as the pass last named it: host path, else the DOS path
  int64_t started_us = 0;  // host monotonic clock at start-up
};

// The proof that a pass has ended, with its outcome: only finish_run makes
// one, once it has done every visible thing of the ending. A stage that ends
// the pass returns it, and the driver returns the first one.
class [[nodiscard]] Ending {
 public:
  const Outcome& outcome() const { return outcome_; }

 private:
  friend Ending finish_run(RunState& state, const std::string& message);
  explicit Ending(Outcome outcome) : outcome_(std::move(outcome)) {}
  Outcome outcome_;
};
// What a stage returns: the pass's ending when the stage ended the pass,
// nothing when the pass goes on.
using StageEnd = std::optional<Ending>;
