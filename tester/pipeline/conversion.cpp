// The repacking of a pass: the upload repacked into the board's archive
// format, the board's advertisement file added to it, and its archive comment
// set through a batch file and the command shell.
#include "tester/pipeline/conversion.h"

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "common/timing.h"
#include "platform/dos_bulk.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/archiver_commands.h"
#include "tester/pipeline/holding.h"
#include "tester/pipeline/operator_notes.h"
#include "tester/runner/run_command.h"

namespace {

constexpr uint16_t SecondsMask = 0x001F;  // bits 0-4 of a DOS time word: seconds / 2
constexpr char PrivateBuildPrefix[] = ".sgt-new-";

// The position just past the directory part of a DOS path: after its last
// backslash, or after the drive's colon when it has none.
size_t name_start(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  if (slash != std::string::npos) return slash + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

struct FileStamp {
  bool known = false;
  uint16_t time = 0;
  uint16_t date = 0;
};

FileStamp file_stamp(const std::string& path) {
  FileStamp stamp;
  uint16_t handle = 0;
  if (dos_open(path, OpenRead | ShareDenyNone, &handle) != dos_ok) return stamp;
  stamp.known = dos_get_file_time(handle, &stamp.time, &stamp.date) == dos_ok;
  dos_close(handle);
  return stamp;
}

void set_file_stamp(const std::string& path, const FileStamp& stamp) {
  uint16_t handle = 0;
  if (!stamp.known || dos_open(path, OpenReadWrite | ShareDenyWrite, &handle) != dos_ok) return;
  dos_set_file_time(handle, static_cast<uint16_t>(stamp.time & ~SecondsMask), stamp.date);
  dos_close(handle);
}

bool same_path(const std::string& a, const std::string& b) {
  std::string full_a, full_b;
  if (dos_full_path(a, &full_a) != dos_ok || dos_full_path(b, &full_b) != dos_ok)
    return upper_case(a) == upper_case(b);
  return full_a == full_b;
}

// The name a new archive is built under when it is to take the upload's own
// name: beside the upload (one file system, so it replaces the upload in one
// rename), and a host name no DOS program can make or list, so that it is
// never an upload's and a pass that finds one left over may remove it.
std::string private_build_path(const std::string& new_path) {
  const size_t start = name_start(new_path);
  return new_path.substr(0, start) + PrivateBuildPrefix + new_path.substr(start);
}

// True when the current directory is the work directory: a conversion of an
// archive packs the whole current directory, and any other one (the node
// directory, a drive's root) must never go into an upload.
bool in_work_directory(const std::string& work_dir) {
  std::string work, current;
  if (work_dir.empty() || dos_full_path(work_dir, &work) != dos_ok) return false;
  if (dos_full_path(".", &current) != dos_ok) return false;
  return work == current;
}

// True when a file of that name is there, also under a private name that
// no find lists.
bool is_file(const std::string& path) {
  uint16_t attributes = 0;
  return dos_get_attributes(path, &attributes) == dos_ok && (attributes & AttrDirectory) == 0;
}

// Runs the conversion's archiver and checks what it made: a result of 0, a new
// archive at the new path, and that archive passing the target archiver's own
// integrity test. Only then is the old upload given up. False at once when
// the host asked the pass to stop (the caller ends it).
bool build_new_archive(RunState& state, const std::string& new_path, const std::string& source) {
  std::string command = state.add_command + new_path;
  if (!source.empty()) command += " " + source;
  state.result_code = static_cast<int16_t>(run_command(state, command));
  if (machine_stop_requested()) return false;
  if (state.result_code != 0 || !is_file(new_path)) return false;
  state.result_code = static_cast<int16_t>(run_command(state, state.test_command + new_path));
  if (machine_stop_requested()) return false;
  return state.result_code == 0;
}

// The characters the command shell reads as redirection or a pipe: a path
// holding one would change what the comment's command line does.
bool safe_for_the_shell(const std::string& path) { return path.find_first_of("<>|") == std::string::npos; }

// A batch file expands "%NAME%" and "%1"; a "%" in a file name (DOS allows
// it) is written as "%%" so that the line names the file it was built from.
std::string batch_literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

bool write_batch_file(const std::string& path, const std::string& line) {
  uint16_t handle = 0;
  if (dos_create(path, 0, &handle) != dos_ok) return false;
  const std::string text = line + "\r\n";
  const bool written = write_all(handle, text.data(), text.size()) == dos_ok;
  dos_close(handle);
  return written;
}

}  // namespace

std::string converted_path(const std::string& test_file, int target) {
  static const char* const Extensions[] = {"", "ZIP", "ARJ", "LZH"};
  const std::string extension = is_archive(target) ? Extensions[target] : "";
  const size_t start = name_start(test_file);
  const size_t dot = test_file.find_last_of('.');
  if (dot == std::string::npos || dot < start) return test_file + "." + extension;
  return test_file.substr(0, dot + 1) + extension;
}

StageEnd convert_upload(RunState& state) {
  const FileStamp stamp = file_stamp(state.test_file);
  const UploadType old_type = state.upload_type;
  const ArchiverCommands old_commands{state.extract_command, state.add_command, state.test_command,
                                      state.delete_command};
  state.upload_type = state.convert_target;
  select_archiver_commands(state);

  const std::string new_path = converted_path(state.test_file, state.convert_target);
  const std::string new_name = new_path.substr(name_start(new_path));
  show_function_line(state, "Converting File to (" + new_name + ")", false);
  show_status_line(state, "Compressing (" + new_name + ") in Progress!", false);

  // The upload's own name holds the whole upload until the new archive is
  // complete: a new name is made beside it, and for the same name the new
  // archive is built under a private name and then renamed over the upload
  // in one step, so that a pass killed at any point leaves the upload whole.
  // Its contents lie extracted in the work directory, which an archive's
  // conversion packs whole; a plain file is named on the command line.
  const bool same_name = same_path(new_path, state.test_file);
  bool ready = same_name || !file_exists(new_path);  // never add into someone else's file
  if (ready && is_archive(old_type)) ready = in_work_directory(state.config.work_dir);
  const std::string build_path = same_name ? private_build_path(new_path) : new_path;
  // A private name left by a pass that was stopped is no archive of this one.
  if (ready && same_name) dos_delete(build_path);
  const std::string source = is_archive(old_type) ? "" : state.test_file;
  if (ready) state.conversion_new_path = build_path;
  bool built = ready && build_new_archive(state, build_path, source);
  if (ready)
    if (StageEnd stopped = end_if_stopped(state)) return stopped;
  if (built && same_name) built = dos_replace_file(build_path, new_path) == dos_ok;

  if (built) {
    state.conversion_new_path.clear();
    set_file_stamp(new_path, stamp);
    if (!same_name) dos_delete(state.test_file);
    show_status_line(state, "File Successfully Converted", false);
    state.test_file = new_path;
    state.upload_name = new_name;
  } else {
    // What the archiver left at the new path is incomplete and goes; the
    // pass goes on with the upload as it came.
    undo_conversion_in_progress(state);
    state.upload_type = old_type;
    state.extract_command = old_commands.extract_command;
    state.add_command = old_commands.add_command;
    state.test_command = old_commands.test_command;
    state.delete_command = old_commands.delete_command;
    if (state.result_code == 0) state.result_code = 1;
    show_status_line(state, "File Conversion Failed!", true);
  }
  pause_ticks(18);
  return std::nullopt;
}

void undo_conversion_in_progress(RunState& state) {
  if (state.conversion_new_path.empty()) return;
  // The new archive is incomplete (its archiver failed, or a stop ended
  // it); the upload never left its own name.
  if (!same_path(state.conversion_new_path, state.test_file)) dos_delete(state.conversion_new_path);
  state.conversion_new_path.clear();
}

StageEnd add_advertisement(RunState& state) {
  const std::string& ad_file = state.config.ad_file;
  if (ad_file.empty() || !is_archive(state.upload_type)) return std::nullopt;
  const std::string name = ad_file.substr(static_cast<size_t>(last_position(ad_file, "\\")));
  show_function_line(state, "Adding (" + ad_file + ") to Archive", false);
  pause_ticks(24);
  select_drive_of(state.upload_dir);
  std::string directory = state.upload_dir;
  if (directory.size() > 1 && directory.back() == '\\' && directory[directory.size() - 2] != ':')
    directory.pop_back();
  dos_chdir(directory);
  const size_t ad_start = ad_file.find_first_not_of(' ');
  const std::string ad_path = ad_start == std::string::npos ? "" : ad_file.substr(ad_start);
  state.result_code = static_cast<int16_t>(
      run_command(state, state.add_command + trim_right(state.test_file) + " " + ad_path));
  if (StageEnd stopped = end_if_stopped(state)) return stopped;
  if (state.result_code <= 0) {
    ++state.file_count;
    show_status_line(state, "(" + name + ") Added to Archive", false);
  } else {
    show_status_line(state, "Unable to add (" + name + ") to Archive", true);
  }
  pause_ticks(24);
  return std::nullopt;
}

std::string comment_command_line(const RunState& state) {
  const size_t blank = state.add_command.find(' ');
  const std::string program =
      blank == std::string::npos ? state.add_command + " " : state.add_command.substr(0, blank + 1);
  if (state.upload_type == UploadZip)
    return program + " -z -k " + state.test_file + " < " + state.config.comment_file;
  return program + " c -z" + state.config.comment_file + " " + state.test_file;
}

StageEnd add_archive_comment(RunState& state) {
  if (state.upload_type != UploadZip && state.upload_type != UploadArj) return std::nullopt;
  if (!file_exists(state.config.comment_file)) return std::nullopt;
  show_function_line(state, "Adding Comment to Archive", false);
  const std::string batch = state.config.node_dir + "\\sgtcmt.bat";
  state.result_code = 1;
  if (safe_for_the_shell(state.test_file) && safe_for_the_shell(state.config.comment_file) &&
      write_batch_file(batch, batch_literal(comment_command_line(state)) + " > NUL")) {
    state.result_code =
        static_cast<int16_t>(run_command(state, state.shell_prefix + state.config.node_dir + "\\SGTCMT.BAT"));
    if (StageEnd stopped = end_if_stopped(state)) return stopped;
  }
  dos_delete(state.config.node_dir + "\\SGTCMT.BAT");
  if (state.result_code > 0)
    show_status_line(state, "Unable to add comment to archive!", true);
  else
    show_status_line(state, "Comment successfully added to archive", false);
  pause_ticks(24);
  return std::nullopt;
}

void note_set_aside_uploads(const RunState& state) {
  const std::string& directory = state.upload_dir;
  if (directory.empty() || !is_archive(state.convert_target)) return;
  // An earlier release moved the upload aside as NAME.$$0 to NAME.$$9 to
  // free its name, and one killed meanwhile left it there. Such a file is no
  // upload of this pass and may as well be a caller's own file of that name:
  // it is only told, beside an upload of its stem, never renamed or removed.
  const std::string name = state.upload_name;
  const std::string stem = name.substr(0, name.find('.'));
  if (stem.empty() || stem.find_first_of("*?") != std::string::npos) return;
  DosFindData found;
  for (DosError e = dos_find_first(directory + stem + ".$$?", 0, &found); e == dos_ok;
       e = dos_find_next(&found)) {
    const std::string aside = directory + found.name;
    const char last = found.name[std::string(found.name).size() - 1];
    if (last < '0' || last > '9' || same_path(aside, state.test_file)) continue;
    tell_operator(describe_path(aside) + " lies beside " + name +
                  " and is left as it is: if an earlier release's conversion that was stopped set an upload "
                  "aside under that name, give it its name back by hand");
  }
}
