// The repacking of a pass: conversion into the board's archive format,
// the advertisement file and the archive comment.
#pragma once
#include <string>

#include "tester/run_state.h"

// Packs the upload into an archive of convert_target at
// converted_path, with the target's add command (the work directory whole for
// an archive, the file itself otherwise), and gives it the upload's date and
// time. The upload is given up only once the new archive is there and passes
// the target's integrity test (a new archive that takes the upload's own name
// is built under a private name beside it and renamed over it in one step,
// so the name always holds a whole file); then test_file, upload_name, upload_type and
// the archiver commands name the new archive. When it cannot be made (the
// archiver fails, the disk fills, the new name is another file's, the work
// directory is not the current one) whatever the archiver left is removed,
// the upload stays as it came, and upload_type and the commands are put back.
StageEnd convert_upload(RunState& state /* IN/OUT */);

// With a conversion configured, each file NAME.$$0 to NAME.$$9 beside the
// upload (NAME its stem: where an earlier release set an upload aside while
// it converted) is told on standard error. Nothing in the upload directory
// but this pass's upload is ever renamed or removed: such a file may be a
// caller's or another node's own.
void note_set_aside_uploads(const RunState& state);

// Puts the upload back as it came when convert_upload's new archive was not
// made, also when the pass stops while its archiver runs: the half-made
// archive deleted; the upload never left its own name.
void undo_conversion_in_progress(RunState& state /* IN/OUT */);
// Adds ad_file to an archive upload with the add command, run in the
// upload directory; file_count grows by one when it was added. Leaves the
// upload directory current.
StageEnd add_advertisement(RunState& state /* IN/OUT */);
// Sets a ZIP or ARJ upload's comment from comment_file through
// node_dir\SGTCMT.BAT and the command shell; the batch file is deleted again.
StageEnd add_archive_comment(RunState& state /* IN/OUT */);

// test_file with its name's extension replaced by the target type's three
// letters (ZIP, ARJ, LZH); a name without one gets it.
std::string converted_path(const std::string& test_file, int target);
// The comment's command line as the batch file holds it, without " > NUL":
// the archiver's program part of add_command (its path, name and one blank)
// and for ZIP " -z -k " upload " < " comment file, for ARJ " c -z" comment
// file, a blank and the upload.
std::string comment_command_line(const RunState& state);
