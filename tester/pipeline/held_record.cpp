// The record of a held upload beside it, for the sysop's review.
#include "tester/pipeline/held_record.h"

#include "common/file_helpers.h"
#include "common/held_record.h"
#include "common/text_helpers.h"
#include "platform/codepage437.h"
#include "platform/dos_files.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_outputs.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "tester/pipeline/operator_notes.h"
#include "tester/pipeline/verdict.h"

namespace {

constexpr size_t UpdescLimit = 64 * 1024;
constexpr int ScreenRows = 25;
constexpr int ScreenColumns = 80;
constexpr uint16_t VideoMemorySize = 0x8000;

// The displayed cells as the pass left them: from the CRT controller's start
// address in the video segment, as the adapter shows them.
void keep_screen(HeldFacts& facts) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  const uint16_t segment = video_segment();
  const uint16_t start =
      static_cast<uint16_t>(((crtc_register(0x0C) << 8 | crtc_register(0x0D)) * 2) % VideoMemorySize);
  for (int row = 0; row < ScreenRows; ++row) {
    std::string text, attributes;
    for (int column = 0; column < ScreenColumns; ++column) {
      const uint16_t at =
          static_cast<uint16_t>((start + (row * ScreenColumns + column) * 2) % VideoMemorySize);
      append_utf8(text, cp437_glyph(real_read_byte(segment, at)));
      const uint8_t attribute = real_read_byte(segment, static_cast<uint16_t>((at + 1) % VideoMemorySize));
      attributes += Hex[attribute >> 4];
      attributes += Hex[attribute & 0x0F];
    }
    facts.screen.push_back(text);
    facts.screen_attributes.push_back(attributes);
  }
}

std::string parent_of(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos || cut == 0 ? "/" : path.substr(0, cut);
}

std::string last_component(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string host_of(const std::string& dos_path) {
  std::string host;
  return !dos_path.empty() && dos_host_path(dos_path, &host) == dos_ok ? host : std::string();
}

// The records' directory in the holding directory, made when missing. Only
// a real directory is used: a link or a file of that name (an upload named
// so, a hostile entry) would carry the record somewhere else.
bool records_directory(const std::string& holding, std::string* directory /* OUT */) {
  *directory = holding + "/" + HeldRecordDirectory;
  HostFileInfo info;
  if (host_lstat(*directory, &info) == HostFileOk) return info.kind == HostEntryKind::Directory;
  const HostFileError made = host_mkdir(*directory);
  return (made == HostFileOk || made == HostFileExists) && host_lstat(*directory, &info) == HostFileOk &&
         info.kind == HostEntryKind::Directory;
}

}  // namespace

void record_held_upload(const RunState& state, const Outcome& outcome) {
  if (state.held_path.empty() || !file_exists(state.held_path)) return;
  const std::string held = host_of(state.held_path);
  HostFileInfo info;
  if (held.empty() || host_lstat(held, &info) != HostFileOk || info.kind != HostEntryKind::Regular) return;
  const std::string holding = parent_of(held);
  HeldFacts facts;
  facts.held_name = last_component(held);
  facts.device = info.device;
  facts.inode = info.inode;
  facts.time = host_wall_clock_seconds();
  facts.upload_name = cp437_to_utf8(state.upload_name);
  std::string upload_dir = state.upload_dir;
  while (upload_dir.size() > 3 && upload_dir.back() == '\\') upload_dir.pop_back();
  facts.upload_dir = host_of(upload_dir);
  const std::string virus = host_of(state.config.virus_holding_dir);
  facts.held_in =
      !virus.empty() && virus == holding && state.verdict_reason == Reason::Virus ? "virus" : "holding";
  std::string updesc;
  const std::string updesc_host = host_of(state.updesc_path);
  if (!updesc_host.empty() && host_read_whole_file(updesc_host, UpdescLimit, &updesc)) {
    const size_t cut = updesc.find('\x1a');
    if (cut != std::string::npos) updesc.resize(cut);
    facts.updesc = cp437_to_utf8(updesc);
  }
  keep_screen(facts);
  std::string directory;
  if (!records_directory(holding, &directory)) {
    tell_operator("the record of " + facts.held_name + " could not be kept: " + holding + "/" +
                  HeldRecordDirectory + " is not a directory that can be made");
    return;
  }
  if (!host_write_whole_file(directory + "/" + facts.held_name + ".json",
                             held_record_json(verdict_record(outcome), facts)))
    tell_operator("the record of " + facts.held_name + " could not be written into " + directory);
}
