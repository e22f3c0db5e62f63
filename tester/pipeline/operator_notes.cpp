#include "tester/pipeline/operator_notes.h"

#include "platform/dos_files.h"
#include "platform/machine.h"

namespace {

std::string full_path_of(const std::string& dos_path) {
  std::string full;
  return dos_full_path(dos_path, &full) == dos_ok ? full : dos_path;
}

std::string host_path_of(const std::string& dos_path) {
  std::string host;
  return dos_host_path(dos_path, &host) == dos_ok ? host : "";
}

// "C:\PCB\SGT.CFG (host /srv/bbs/pcb/SGT.CFG)", or the DOS path alone when it
// has no host path.
std::string located(const std::string& dos_path) {
  const std::string full = full_path_of(dos_path), host = host_path_of(dos_path);
  return host.empty() ? full : full + " (host " + host + ")";
}

// Why nothing can be opened under a DOS path: its drive is not in the drive
// table, a directory on the way is missing, or DOS's error for the name itself.
std::string absence_reason(const std::string& dos_path, DosError error) {
  std::string host;
  const DosError resolved = dos_host_path(dos_path, &host);
  if (resolved == dos_invalid_drive) {
    const std::string drive =
        dos_path.size() >= 2 && dos_path[1] == ':' ? dos_path.substr(0, 2) : "the drive";
    return "drive " + drive + " is not in the drive table " + dos_drive_table_text();
  }
  if (resolved == dos_path_not_found || error == dos_path_not_found) {
    // The first directory on the way that is not there.
    const std::string full = full_path_of(dos_path);
    for (size_t at = full.find('\\', 3); at != std::string::npos; at = full.find('\\', at + 1)) {
      const std::string directory = full.substr(0, at);
      uint16_t attributes = 0;
      if (dos_get_attributes(directory, &attributes) != dos_ok || !(attributes & AttrDirectory))
        return "no such directory " + located(directory);
    }
    return "no such directory";
  }
  switch (error) {
    case dos_file_not_found:
      return "no such file";
    case dos_access_denied:
      return "access denied";
    default:
      return "DOS error " + std::to_string(int(error));
  }
}

}  // namespace

void tell_operator(const std::string& text) { machine_note_for_operator("siftgate: " + text); }

std::string describe_path(const std::string& dos_path) { return located(dos_path); }

void note_refused_configuration(const std::string& config_name, int line_count) {
  const std::string prefix = "siftgate: configuration " + located(config_name) + " refused: ";
  uint16_t handle = 0;
  if (const DosError e = dos_open(config_name, OpenRead | ShareDenyNone, &handle)) {
    const bool missing = e != dos_access_denied && e != dos_sharing_violation;
    machine_note_for_operator(prefix + (missing ? "missing (" : "unreadable (") +
                              absence_reason(config_name, e) + ")");
    return;
  }
  // Unix line ends: line feeds and not one carriage return, so that the whole
  // file counts as one line.
  bool any_cr = false, any_lf = false;
  uint8_t buffer[4096];
  uint16_t got = 0;
  while (!any_cr && dos_read(handle, buffer, sizeof buffer, &got) == dos_ok && got > 0) {
    for (uint16_t i = 0; i < got; ++i) {
      any_cr = any_cr || buffer[i] == '\r';
      any_lf = any_lf || buffer[i] == '\n';
    }
  }
  dos_close(handle);
  if (any_lf && !any_cr)
    machine_note_for_operator(prefix +
                              "Unix line ends (LF without CR); each of its 35 lines must end in CR LF");
  else
    machine_note_for_operator(prefix + std::to_string(line_count) + " lines instead of 35");
}

void note_missing_upload(const std::string& upload_path) {
  const std::string prefix = "siftgate: upload " + full_path_of(upload_path) + " not found: ";
  const std::string host = host_path_of(upload_path);
  const std::string looked = host.empty() ? prefix : prefix + "looked for host path " + host + ": ";
  uint16_t attributes = 0;
  if (const DosError e = host.empty() ? dos_path_not_found : dos_get_attributes(upload_path, &attributes)) {
    machine_note_for_operator(looked + absence_reason(upload_path, e));
    return;
  }
  // The entry is there, yet DOS's search did not show it.
  const std::string name = host.substr(host.rfind('/') + 1);
  if (attributes & AttrDirectory)
    machine_note_for_operator(looked + "it is a directory");
  else if (!dos_lists_host_name(name))
    machine_note_for_operator(looked + "the name " + name +
                              " is not a DOS 8.3 name, so DOS does not list it");
  else
    machine_note_for_operator(looked + "the file is there but DOS's search does not list it");
}
