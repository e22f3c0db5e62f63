// Safe extraction for the archiver stand-ins. The host archiver unpacks into a
// fresh private directory inside the target (same file system), confined there
// by a write jail and watched against the limits below; then that directory is
// walked without following links and only regular files and directories are
// moved into the target, each under a legal DOS 8.3 name, with their dates.
// Links, devices, FIFOs and sockets are left behind, nothing lands outside the
// target, and the private directory is removed afterwards.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Bounds of one extraction, against archives that unpack to far more than they
// hold (zip bombs). Settings (environment, inherited from SIFTGATE):
// SGT_EXTRACT_MAX_BYTES, the bytes of all extracted files together (default
// 1 GiB), and SGT_EXTRACT_MAX_FILES, the files and directories (default
// 20000). 0 or a text that is not a number keeps the default. Directories
// deeper than max_depth are not extracted: a DOS path holds at most 64
// characters, so nothing DOS could reach lies deeper.
struct ExtractLimits {
  int64_t max_bytes = int64_t(1) << 30;
  int64_t max_files = 20000;
  int max_depth = 32;
};
ExtractLimits extract_limits_from_environment();

struct ExtractOptions {
  bool overwrite = true;   // a file of the same DOS name in the target is replaced; false: kept
  bool keep_paths = true;  // stored directories are recreated; false: every file lands in the target itself
  int tool_warning = -1;   // the tool's code for "warnings only, every member extracted" (unzip: 1)
  // An empty target (and a kernel that confines the tool's writes) lets the
  // tool extract straight into it: files keep their place instead of each
  // being moved once. What the tool may then write is the target itself, not
  // a private directory inside it.
  bool in_place_when_empty = false;
  // Called once the tool has ended (and kept to the limits), with the
  // directory it extracted into and its result; what it returns stands for
  // the tool's result. A stand-in adds there what the tool could not write
  // itself (members whose names the host cannot hold), under the same write
  // jail rules, before everything is counted, named and moved.
  std::function<int(const std::string& directory, int tool_result)> after_tool;
};

// Result codes of the stand-ins (the ones an extraction gives).
constexpr int ResultOk = 0;
constexpr int ResultWarning = 1;  // some members were not extracted (links, devices, name conflicts)
// The archive unpacks to more than the limits allow (nothing kept), or the
// target's disk filled up: the board could not unpack it, whatever the
// archive is worth (Info-ZIP's unzip gives the same code for a full disk).
constexpr int ResultLimitExceeded = 50;

// Runs the host tool (tool_arguments, argv[0] first) with the private
// directory as its working directory, so it extracts there, then moves the
// result into target_directory (a host path). Returns ResultOk, the tool's own
// code when it failed (anything it did extract is still moved), ResultWarning
// when members were left out, or ResultLimitExceeded (nothing is moved).
// *files_landed (when given) is the number of regular files the tool left,
// counted before anything is moved or named: compared with the archive's
// listing it shows members the tool never wrote (links a write jail refused,
// names the host cannot make) although it reported success.
int extract_archive(const std::vector<std::string>& tool_arguments, const std::string& target_directory,
                    const ExtractOptions& options, const ExtractLimits& limits,
                    int64_t* files_landed = nullptr);

// The moving half alone: moves the tree under the directory source (a host
// path) into target_directory as extract_archive does. Returns ResultOk,
// ResultWarning or ResultLimitExceeded (in which case the target may hold
// part of it). The source tree itself is left for the caller to remove.
int move_extracted_tree(const std::string& source, const std::string& target_directory,
                        const ExtractOptions& options, const ExtractLimits& limits,
                        int64_t* files_landed = nullptr);
