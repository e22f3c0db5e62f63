// Reading and safely replacing SGT.CFG.
#include "config_editor/config_file.h"

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "platform/dos_bulk.h"
#include "platform/dos_files.h"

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
  if (dos_get_attributes(path, &attributes) == dos_ok && (attributes & (AttrReadOnly | AttrDirectory)))
    return dos_access_denied;
  // One rename of a private temporary over the file: a pass starting at any
  // moment of the save reads the old configuration or the new one, and two
  // saves at once never write into each other's temporary.
  return dos_write_whole_file(path, config_file_text(lines));
}
