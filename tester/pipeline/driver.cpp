// The run driver: one pass of SIFTGATE from the command tail to the result file.
#include "tester/pipeline/driver.h"

#include "common/file_helpers.h"
#include "common/screen.h"
#include "common/text_helpers.h"
#include "common/timing.h"
#include "platform/dos_files.h"
#include "platform/host_clock.h"
#include "platform/machine.h"
#include "tester/callerio/renderer.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/archiver_commands.h"
#include "tester/pipeline/board_limits.h"
#include "tester/pipeline/caller_data.h"
#include "tester/pipeline/command_line.h"
#include "tester/pipeline/conversion.h"
#include "tester/pipeline/description_import.h"
#include "tester/pipeline/description_update.h"
#include "tester/pipeline/embedded_archives.h"
#include "tester/pipeline/file_ages.h"
#include "tester/pipeline/gif_check.h"
#include "tester/pipeline/holding.h"
#include "tester/pipeline/operator_notes.h"
#include "tester/pipeline/prohibited_files.h"
#include "tester/pipeline/teledisk_check.h"
#include "tester/pipeline/test_and_extract.h"
#include "tester/pipeline/upload_path.h"
#include "tester/pipeline/upload_type.h"
#include "tester/pipeline/verdict.h"
#include "tester/pipeline/virus_scan.h"
#include "tester/pipeline/work_directory.h"

namespace {

constexpr uint8_t GreyOnBlack = 0x07;

void start_up(RunState& state) {
  state.end_kind = EndRefused;
  std::string comspec;
  if (!dos_get_environment("COMSPEC", &comspec)) comspec.clear();
  state.shell_prefix = comspec + " /C ";
  // The local screen: the renderer over rows 1-24 of page 0, so that row 25 is
  // never written by it; grey on black with every colour rule on until the
  // caller's colour flag is known.
  renderer_init();
  renderer_set_window(0, 1, 1, 80, 24);
  renderer_set_default_attribute(GreyOnBlack);
  renderer_set_attribute(GreyOnBlack);
  renderer_set_colour_mode(ColourModeHonourSgr | ColourModeDefaultColours | ColourModeBrightenClash);
}

Ending refuse_command_line(RunState& state) {
  set_cursor(10, 1, CursorKeep);
  show_line(state,
            "             \x1b[0;1;33;44mIncorrect Configuration File Name!  Aborting SiftGate!\x1b[0m" +
                state.newline);
  state.failed = true;
  // The usage on the screen is for a caller's eyes; the operator who typed
  // the command gets it on standard error too.
  tell_operator(
      "the command line is refused; usage: siftgate SGT.CFG FILE TEST|UPLOAD UPDESC [/L] "
      "(siftgate --help tells more)");
  return finish_run(state, UsageText);
}

// A file that does not hold exactly 35 lines: two lines on the local screen
// only (the caller's port is not open yet), four tones, and the program ends
// without a result file.
[[noreturn]] void refuse_configuration(RunState& state) {
  renderer_write("\x1b[0m\x1b[12H\x1b[1;33;41m");
  renderer_write("\x1b[22CIncorrect SIFTGATE configuration file!\r\n");
  renderer_write("\x1b[18CCheck 'Readme.1st' for upgrade instructions!\r\n");
  renderer_write("\x1b[0m");
  renderer_set_attribute(GreyOnBlack);
  tone(300, 2);
  tone(200, 2);
  tone(100, 3);
  tone(60, 2);
  note_verdict_reason(state, Reason::Config);
  publish_verdict(outcome_of(state));
  dos_terminate(0);
}

// The files of the last listing of the embedded archives, each through the
// GIF rule and then the TeleDisk rule.
StageEnd test_listed_files(RunState& state) {
  for (size_t i = 1; i < state.file_list.size(); ++i) {
    // list_files pads names to 12 characters; a DOS name has no trailing blank.
    const std::string name = trim_right(state.file_list[i]);
    if (state.gif_testing && name.ends_with(".GIF"))
      if (StageEnd ending = test_gif(state, name)) return ending;
    if (state.teledisk_testing && name.find(".TD0") != std::string::npos)
      if (StageEnd ending = test_teledisk(state, name)) return ending;
  }
  return std::nullopt;
}

}  // namespace

void apply_config(RunState& state) {
  const Config& c = state.config;
  state.accept.fill(false);
  state.accept[UploadZip] = c.accept_zip;
  state.accept[UploadArj] = c.accept_arj;
  state.accept[UploadLzh] = c.accept_lha;
  state.accept[UploadGif] = c.accept_gif;
  state.accept[UploadTeleDisk] = c.accept_teledisk;
  state.convert_target = static_cast<UploadType>(c.convert_target);
  state.convert_other = c.convert_other;
  state.gif_testing = c.accept_gif;
  state.teledisk_testing = !c.tdcheck_path.empty();
}

bool check_allowed_type(RunState& state) {
  const int type = state.upload_type;
  const bool accepted = type >= 0 && type < static_cast<int>(state.accept.size()) && state.accept[type];
  if (state.convert_other || accepted || state.config.accept_other) return false;
  state.allowed = false;
  show_status_line(state, "Archive type not allowed!  Scanning will be performed", true);
  pause_ticks(18);
  return true;
}

namespace {

// The pass from the command tail to its ending.
Ending run_stages(RunState& state) {
  // Each GIF, inner archive and deleted file adds a pause of its own; past
  // the bound the lines are still shown, only without their wait. With
  // nobody to watch, no pause waits at all.
  bound_pauses(state.pauses_unseen ? 0 : PassPauseTicks);
  state.pass_started_us = host_monotonic_microseconds();
  start_up(state);
  const std::string tail = prepare_command_tail(dos_command_tail());
  state.local_mode = local_switch_given(tail);
  if (command_line_refused(tail)) return refuse_command_line(state);
  parse_command_line(state, tail);

  if (StageEnd refused = refuse_device_upload(state)) return *refused;
  // Before the configuration: a missing upload ends quietly, and since
  // node_dir is still empty the pass file goes to the current drive's root.
  if (!file_exists(state.test_file)) {
    note_missing_upload(state.test_file);
    state.end_kind = EndUploadMissing;
    return finish_run(state, " ");
  }
  if (state.local_mode) set_local_caller(state);
  if (const int lines = count_lines(state.config_name); lines != ConfigLineCount) {
    note_refused_configuration(state.config_name, lines);
    refuse_configuration(state);
  }
  state.config = read_config(state.config_name);
  apply_config(state);
  if (!state.local_mode) read_caller_data(state);
  if (state.updesc_path.find('\\') == std::string::npos)
    state.updesc_path = state.config.node_dir + "\\UPDESC";

  pause_ticks(18);
  draw_status_screen(state);
  state.upload_name = trim(state.upload_name);
  show_file_name(state);
  if (StageEnd held = hold_linked_upload(state)) return *held;
  // What an earlier release's stopped conversion may have set aside beside
  // the upload is told, never touched.
  note_set_aside_uploads(state);

  detect_upload_type(state);
  state.arrived_as = state.upload_type;
  if (!is_archive(state.upload_type) && !state.convert_other) state.convert_target = ConvertNone;
  select_archiver_commands(state);
  // Nothing is extracted or run anywhere but an entered work directory.
  if (!enter_work_directory(state)) {
    if (machine_stop_requested()) return stopped_ending(state);
    // Another pass kept it: the board's want of room, not a fault of the
    // upload's or of the configuration alone.
    if (state.work_dir_in_use)
      return hold_beyond_board_limits(state, "the work directory " + describe_path(state.config.work_dir) +
                                                 " was not free: " + state.work_dir_problem);
    return unusable_work_directory_ending(state);
  }

  // The stages in their fixed order; the first that ends the pass gives the
  // pass its ending. "archive" is the class the upload came in with.
  const bool archive = is_archive(state.upload_type);
  const bool upload_run = !state.test_mode;
  // Integrity test, then extraction into the work directory.
  if (archive)
    if (StageEnd ending = test_and_extract(state)) return *ending;
  // Allowed-type check; a type not allowed still goes on to the scan and
  // ends at the not-allowed ending after it.
  check_allowed_type(state);
  // The upload itself is the first file counted.
  state.file_count = 1;
  // Description import, embedded archives, file ages, prohibited files.
  if (archive && upload_run)
    if (StageEnd ending = import_description(state)) return *ending;
  if (archive)
    if (StageEnd ending = unpack_embedded_archives(state)) return *ending;
  if (archive && upload_run)
    if (StageEnd ending = check_file_ages(state)) return *ending;
  if (archive && upload_run && !state.config.prohibited_list.empty()) {
    if (StageEnd ending = remove_prohibited_files(state)) return *ending;
    state.end_kind = EndRan;  // the pass has run: an ending from here empties the work directory
  }
  // Picture and disk-image checks: the upload itself, then the files the
  // archive held.
  if (state.upload_type == UploadGif && state.gif_testing)
    if (StageEnd ending = test_gif(state, state.test_file)) return *ending;
  if (state.upload_type == UploadTeleDisk && state.teledisk_testing)
    if (StageEnd ending = test_teledisk(state, state.test_file)) return *ending;
  if (archive)
    if (StageEnd ending = test_listed_files(state)) return *ending;
  // Virus scan, when the scanner is there; a picture or disk image too,
  // after its own check passed (data after a GIF's trailer or a "G" that
  // ends its walk is seen by no check but the scan).
  if (file_exists(state.config.scanner_path)) {
    if (StageEnd ending = scan_for_viruses(state)) return *ending;
  } else if (!state.config.scanner_path.empty()) {
    note_missing_scanner(state);
  }
  // The not-allowed ending.
  if (!state.allowed) return not_allowed_ending(state);
  // Conversion; afterwards upload_type is the target.
  if (upload_run && state.convert_target > 0 && state.convert_target != state.upload_type)
    if (StageEnd ending = convert_upload(state)) return *ending;
  // Advertisement file.
  const bool packed = is_archive(state.upload_type) || state.convert_target > 0 || state.convert_other;
  if (upload_run && packed && !state.config.ad_file.empty())
    if (StageEnd ending = add_advertisement(state)) return *ending;
  if (upload_run) {
    select_drive_of(state.config.work_dir);
    dos_chdir(state.config.work_dir);
  }
  // Archive comment, for ZIP and ARJ. It runs before the description update,
  // since the comment changes the archive's size.
  const bool commentable = state.upload_type == UploadZip || state.upload_type == UploadArj;
  if (commentable && upload_run && file_exists(state.config.comment_file))
    if (StageEnd ending = add_archive_comment(state)) return *ending;
  // Description update: name, size and statistics in UPDESC.
  if (upload_run) update_description(state);
  // Success message and the successful ending.
  return announce_success(state);
}

}  // namespace

Outcome run_pass(RunState& state) { return run_stages(state).outcome(); }
