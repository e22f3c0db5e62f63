// Reading and safely replacing SGT.CFG.
#include "config_editor/config_file.h"

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

constexpr char NewFileName[] = "SGTCFG.$$$";
constexpr char OldFileName[] = "SGTCFG.$$O";

std::string beside(const std::string& path, const char* name) {
  const int last = last_position(path, "\\");
  if (last > 0) return path.substr(0, size_t(last)) + name;
  // "C:SGT.CFG": the same drive's current directory.
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + name;
  return name;
}

}  // namespace

bool read_editor_config(const std::string& path, ConfigLines& lines) {
  uint16_t handle = 0;
  if (dos_open(path, OpenRead | ShareDenyNone, &handle) != dos_ok) return false;
  size_t line = 0;
  std::string text;
  bool after_cr = false;
  char buffer[4096];
  uint16_t got = 0;
  // Read errors end the reading quietly, as end of file does.
  while (line < lines.size() && dos_read(handle, buffer, sizeof buffer, &got) == dos_ok && got > 0) {
    for (uint16_t i = 0; i < got && line < lines.size(); ++i) {
      const char c = buffer[i];
      if (c == '\n' && after_cr) {
        after_cr = false;
        continue;
      }
      after_cr = c == '\r';
      if (c == '\r' || c == '\n') {
        lines[line++] = text;
        text.clear();
      } else if (text.size() < MaxConfigLineLength) {
        text += c;
      }
    }
  }
  if (line < lines.size() && !text.empty()) lines[line] = text;
  dos_close(handle);
  return true;
}

std::string config_file_text(const ConfigLines& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = int(i) + 1;
    if (number == 11 || number == 13)
      text += " ";
    else if (number == 32)
      text += "000";
    else
      text += lines[i];
    text += "\r\n";
  }
  return text;
}

uint16_t write_editor_config(const std::string& path, const ConfigLines& lines) {
  // A device name (C:\NUL.CFG) is the device in every directory, on save as
  // on reading: the text goes to the device, and no host file of that name
  // is made or replaced.
  if (dos_names_device(path)) {
    uint16_t handle = 0;
    if (DosError e = dos_create(path, 0, &handle)) return e;
    const std::string text = config_file_text(lines);
    const DosError e = write_all(handle, text.data(), text.size());
    const DosError closed = dos_close(handle);
    return e != dos_ok ? e : closed;
  }
  uint16_t attributes = 0;
  const bool exists = dos_get_attributes(path, &attributes) == dos_ok;
  if (exists && (attributes & (AttrReadOnly | AttrDirectory))) return dos_access_denied;

  const std::string new_path = beside(path, NewFileName);
  const std::string old_path = beside(path, OldFileName);
  // Leftovers of a run that was cut short. An old copy is deleted only while
  // the file itself exists: without it, the copy may be all that is left.
  dos_delete(new_path);
  if (exists) dos_delete(old_path);

  uint16_t handle = 0;
  if (DosError e = dos_create(new_path, 0, &handle)) return e;
  const std::string text = config_file_text(lines);
  DosError e = write_all(handle, text.data(), text.size());
  if (DosError closed = dos_close(handle); e == dos_ok) e = closed;
  if (e != dos_ok) {
    dos_delete(new_path);
    return e;
  }
  // The new file takes the old one's name as the host spells it (sgt.cfg
  // stays sgt.cfg, whatever case the operator gave).
  std::string target = path;
  if (std::string host; exists && dos_host_path(path, &host) == dos_ok)
    target = beside(path, host.substr(host.rfind('/') + 1).c_str());
  if (exists) {
    if (DosError renamed = dos_rename(path, old_path)) {
      dos_delete(new_path);
      return renamed;
    }
  }
  if (DosError renamed = dos_rename(new_path, target)) {
    if (exists) dos_rename(old_path, target);
    dos_delete(new_path);
    return renamed;
  }
  if (exists) dos_delete(old_path);
  return dos_ok;
}
