// DOS's file handles (interrupt 21h): creating, opening, reading, writing,
// seeking, closing and the file's date and time, with the handle table's sharing
// rules, over the host files the drive table reaches (dos_files.cpp).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/devices.h"
#include "platform/dos_files.h"
#include "platform/dos_files_internal.h"
#include "platform/dos_names.h"
#include "platform/host_files.h"
#include "platform/host_process.h"

namespace dos_files_internal {

// ---------------------------------------------------------------- handles and sharing

bool valid_handle(uint16_t handle) {
  // The range test must come first, since it guards the array index. Functions that take a DOS
  // handle call this before they touch the table.
  return handle < HandleCount && handles[handle].kind != HandleKind::Free;
}

bool reads(uint8_t access) { return access == OpenRead || access == OpenReadWrite; }
bool writes(uint8_t access) { return access == OpenWrite || access == OpenReadWrite; }

// Whether an open in sharing mode `share` lets another open with `access` in.
bool share_allows(uint8_t share, uint8_t access) {
  // The share mode limits what the other open may do, not the open that holds it. With
  // ShareDenyWrite, another OpenRead gets in, while OpenWrite and OpenReadWrite are refused.
  switch (share) {
    case ShareDenyAll:
      return false;
    case ShareDenyWrite:
      return !writes(access);
    case ShareDenyRead:
      return !reads(access);
    default:
      return true;  // deny none
  }
}

// Two opens of one file by this program. Compatibility-mode opens get along
// with each other; against an open in a sharing mode, a compatibility-mode open
// counts as deny-write when it only reads and as deny-all otherwise (SHARE's
// rule, without its exception for read-only files).
bool opens_compatible(uint8_t access_a, uint8_t share_a, uint8_t access_b, uint8_t share_b) {
  if (share_a == ShareCompatibility && share_b == ShareCompatibility) return true;
  // Turns a compatibility-mode open into the sharing mode it counts as, so that one test serves
  // mixed pairs. A compatibility OpenRead against a deny-none OpenReadWrite becomes
  // ShareDenyWrite, and the pair is refused because the other side writes.
  auto effective = [](uint8_t access, uint8_t share) -> uint8_t {
    if (share != ShareCompatibility) return share;
    return access == OpenRead ? ShareDenyWrite : ShareDenyAll;
  };
  // The test runs in both directions: each open must tolerate the access of the other, whichever
  // came first.
  return share_allows(effective(access_a, share_a), access_b) &&
         share_allows(effective(access_b, share_b), access_a);
}

// Tests a proposed open against the file handles already in the table. Files are matched by device
// and inode rather than by path, so two spellings of one path meet the same rules. A file with no
// open handle is let in.
bool sharing_allows(uint64_t device, uint64_t inode, uint8_t access, uint8_t share) {
  for (const Handle& h : handles) {
    if (h.kind != HandleKind::File || h.device != device || h.inode != inode) continue;
    if (!opens_compatible(h.access, h.share, access, share)) return false;
  }
  return true;
}

bool is_open(const HostFileInfo& info) {
  for (const Handle& h : handles)
    if (h.kind == HandleKind::File && h.device == info.device && h.inode == info.inode) return true;
  return false;
}

// Gives the lowest free slot, or -1 when the table is full. The search starts at 0, so a closed
// standard handle is the first to be reused, which is how DOS programs redirect their standard
// streams.
int free_handle() {
  for (int i = 0; i < HandleCount; ++i)
    if (handles[size_t(i)].kind == HandleKind::Free) return i;
  return -1;
}

// Callers pass the fallback that suits their operation, such as dos_read_fault or dos_write_fault,
// for host errors without a DOS counterpart of their own.
DosError dos_error_of(HostFileError e, DosError otherwise) {
  switch (e) {
    case HostFileOk:
      return dos_ok;
    case HostFileNotFound:
      return dos_file_not_found;
    case HostFileNotDirectory:
      return dos_path_not_found;
    case HostFileExists:
    case HostFileDenied:
    case HostFileNotEmpty:
      return dos_access_denied;
    case HostFileNoSpace:
      return dos_disk_full;
    case HostFileTooManyOpen:
      return dos_too_many_open_files;
    default:
      return otherwise;
  }
}

// The device a name stands for in every directory, as DOS has it (CON, NUL
// and the ports, with any extension). The ports are bit buckets here.
HandleKind device_of_name(const std::string& name) {
  const std::string device = dos_device_named(name);
  if (device == "CON") return HandleKind::Console;
  // Free doubles as the answer for a name that is no device; callers compare against it before
  // going on to the host file.
  return device.empty() ? HandleKind::Free : HandleKind::Null;
}

// Takes a table slot without a host descriptor. The access is recorded, but dos_read and dos_write
// answer for devices before they check it.
DosError open_device(HandleKind kind, uint8_t access, uint16_t* handle) {
  const int h = free_handle();
  if (h < 0) return dos_too_many_open_files;
  handles[size_t(h)] = Handle{};
  handles[size_t(h)].kind = kind;
  handles[size_t(h)].access = access;
  *handle = uint16_t(h);
  return dos_ok;
}

// Opens the host file and enters it in the table. The slot is looked up first, so a full table
// fails before the host is touched, and it is filled in last, so a failure leaves the table as it
// was. Each failure after host_open must close fd, because no entry owns it yet.
DosError open_host_file(const std::string& host_path, HostOpenFlags flags, uint8_t access, uint8_t share,
                        uint16_t* handle) {
  const int h = free_handle();
  if (h < 0) return dos_too_many_open_files;
  int fd = -1;
  if (HostFileError e = host_open(host_path, flags, &fd)) return dos_error_of(e, dos_access_denied);
  HostFileInfo info;
  if (host_fstat(fd, &info) != HostFileOk || info.kind != HostEntryKind::Regular) {
    host_close(fd);
    return dos_access_denied;
  }
  // The identity comes from the open descriptor, so this test runs after host_open. A caller that
  // asks for truncation has to test sharing beforehand, as dos_create does, or the file would
  // already be emptied when the refusal comes.
  if (!sharing_allows(info.device, info.inode, access, share)) {
    host_close(fd);
    return dos_sharing_violation;
  }
  Handle& entry = handles[size_t(h)];
  entry = Handle{};
  entry.kind = HandleKind::File;
  entry.fd = fd;
  entry.access = access;
  entry.share = share;
  entry.device = info.device;
  entry.inode = info.inode;
  *handle = uint16_t(h);
  return dos_ok;
}

void close_handle(Handle& h) {
  if (h.kind == HandleKind::File) {
    // Writes made after dos_set_file_time move the host's modification time, so the time the
    // program asked for is applied once more while the descriptor is still open.
    if (h.time_set) host_set_modified(h.fd, h.time_seconds);
    host_close(h.fd);
  }
  h = Handle{};
}

}  // namespace dos_files_internal

using namespace dos_files_internal;

// ================================================================ files

DosError dos_create(const std::string& path, uint8_t attributes, uint16_t* handle) {
  if (attributes & (AttrDirectory | AttrVolumeLabel)) return dos_access_denied;
  Resolved r;
  if (DosError e = resolve_text(path, &r)) return e;
  if (r.is_root) return dos_access_denied;
  const HandleKind device = device_of_name(r.name);
  // A device name opens the device instead of creating a file, whatever directory the path gives.
  if (device != HandleKind::Free) return open_device(device, OpenReadWrite, handle);
  if (r.exists) {
    if (r.info.kind == HostEntryKind::Directory || r.info.kind == HostEntryKind::Other ||
        is_read_only(r.info))
      return dos_access_denied;
    // Asked before the open because truncation happens in the open itself: a file held in a
    // conflicting mode must keep its contents.
    HostFileInfo target;
    if (host_stat(r.host_path, &target) == HostFileOk &&
        !sharing_allows(target.device, target.inode, OpenReadWrite, ShareCompatibility))
      return dos_sharing_violation;
  }
  HostOpenFlags flags;
  flags.write = true;
  flags.create = true;
  flags.truncate = true;
  if (DosError e = open_host_file(r.host_path, flags, OpenReadWrite, ShareCompatibility, handle)) return e;
  // Attributes go on after the open, when the file is sure to exist. Of those passed in, just
  // hidden and system are stored this way; read-only is handled through the host's write
  // permission.
  host_set_extra_attributes(r.host_path, uint8_t(attributes & (AttrHidden | AttrSystem)));
  // A file created read-only stays writable through this handle, as in DOS.
  if (attributes & AttrReadOnly) host_set_writable(r.host_path, false);
  return dos_ok;
}

DosError dos_create_new(const std::string& path, uint8_t attributes, uint16_t* handle) {
  if (attributes & (AttrDirectory | AttrVolumeLabel)) return dos_access_denied;
  Resolved r;
  if (DosError e = resolve_text(path, &r)) return e;
  if (r.is_root) return dos_access_denied;
  // Device names exist in every directory, so creating one as a new file reports dos_file_exists,
  // where dos_create would open the device.
  if (device_of_name(r.name) != HandleKind::Free || r.exists) return dos_file_exists;
  HostOpenFlags flags;
  flags.write = true;
  flags.create = true;
  // Exclusive creation lets the host refuse a name that appeared after resolve_text looked, which
  // comes back as dos_file_exists.
  flags.exclusive = true;
  int fd = -1;
  if (const HostFileError e = host_open(r.host_path, flags, &fd); e != HostFileOk)
    return e == HostFileExists ? dos_file_exists : dos_error_of(e, dos_access_denied);
  // This descriptor served only to create the file; open_host_file makes its own and does the
  // table entry and the sharing check.
  host_close(fd);
  // The file is this program's now; it is opened as dos_create opens one.
  flags.exclusive = false;
  flags.create = false;
  if (DosError e = open_host_file(r.host_path, flags, OpenReadWrite, ShareCompatibility, handle)) {
    // The file was created by this call, so a failure here, for example a full handle table, must
    // not leave it behind.
    host_unlink(r.host_path);
    return e;
  }
  host_set_extra_attributes(r.host_path, uint8_t(attributes & (AttrHidden | AttrSystem)));
  if (attributes & AttrReadOnly) host_set_writable(r.host_path, false);
  return dos_ok;
}

DosError dos_open(const std::string& path, uint8_t mode, uint16_t* handle) {
  // The mode byte holds the access in bits 0-2 and the sharing mode in bits 4-6. For example, 0x42
  // gives access 2 and share 0x40, DOS's read/write with deny none. Bits 3 and 7 are ignored.
  const uint8_t access = mode & 0x07;
  const uint8_t share = mode & 0x70;
  if (access > OpenReadWrite || share > ShareDenyNone) return dos_invalid_access;
  Resolved r;
  if (DosError e = resolve_text(path, &r)) return e;
  if (r.is_root) return dos_access_denied;
  const HandleKind device = device_of_name(r.name);
  if (device != HandleKind::Free) return open_device(device, access, handle);
  if (!r.exists) return dos_file_not_found;
  HostFileInfo target;
  if (host_stat(r.host_path, &target) != HostFileOk) return dos_file_not_found;
  if (target.kind != HostEntryKind::Regular) return dos_access_denied;
  // A read-only file can still be opened for reading; only an access that includes writing is
  // refused.
  if (writes(access) && is_read_only(target)) return dos_access_denied;
  HostOpenFlags flags;
  flags.read = reads(access);
  flags.write = writes(access);
  return open_host_file(r.host_path, flags, access, share, handle);
}

DosError dos_close(uint16_t handle) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  close_handle(handles[handle]);
  return dos_ok;
}

void dos_close_all() {
  // Handles below FirstProgramHandle stay open. Slots that are already free may be passed too,
  // since close_handle just resets them.
  for (int h = FirstProgramHandle; h < HandleCount; ++h) close_handle(handles[size_t(h)]);
}

DosError dos_read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  Handle& h = handles[handle];
  if (h.kind != HandleKind::File) {
    // The console has no keyboard line input here and the other devices give
    // nothing: reading them is at end of file.
    *done = 0;
    return dos_ok;
  }
  if (!reads(h.access)) return dos_access_denied;
  size_t n = 0;
  // Reading fewer bytes than asked is success, and zero bytes with dos_ok means end of file. On
  // failure *done is left alone.
  if (HostFileError e = host_read(h.fd, buffer, count, &n)) return dos_error_of(e, dos_read_fault);
  *done = uint16_t(n);
  return dos_ok;
}

// A write that cannot write everything (a full disk) gives dos_disk_full and,
// unlike other failures, reports in *done what was written.
DosError dos_write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  Handle& h = handles[handle];
  if (h.kind == HandleKind::Console) {
    // A console handle other than StdErr goes out as StdOut, including one the program opened by
    // name.
    console_device_write(handle == StdErr ? StdErr : StdOut, static_cast<const uint8_t*>(buffer), count);
    *done = count;
    return dos_ok;
  }
  if (h.kind == HandleKind::Null) {
    *done = count;
    return dos_ok;
  }
  if (!writes(h.access)) return dos_access_denied;
  // In DOS a write of zero bytes sets the file's length to the current position. At position 40 a
  // 100-byte file is cut to 40 bytes. The seek by 0 from the current position only asks where that
  // is.
  if (count == 0) {
    int64_t position = 0;
    if (host_seek(h.fd, 0, 1, &position) != HostFileOk || host_truncate(h.fd, position) != HostFileOk)
      return dos_write_fault;
    *done = 0;
    return dos_ok;
  }
  size_t n = 0;
  const HostFileError e = host_write(h.fd, buffer, count, &n);
  if (e == HostFileNoSpace) {
    *done = uint16_t(n);
    return dos_disk_full;
  }
  if (e != HostFileOk) return dos_error_of(e, dos_write_fault);
  *done = uint16_t(n);
  return dos_ok;
}

DosError dos_copy_rest(uint16_t from, uint16_t to, uint32_t* copied) {
  *copied = 0;
  if (!valid_handle(from) || !valid_handle(to)) return dos_invalid_handle;
  Handle& in = handles[from];
  Handle& out = handles[to];
  if (in.kind == HandleKind::File && out.kind == HandleKind::File) {
    if (!reads(in.access) || !writes(out.access)) return dos_access_denied;
    int64_t n = 0;
    // Two files are copied in one host call, from their current positions. The count is stored
    // before the error is looked at, so a partial copy is reported.
    const HostFileError e = host_copy_rest(in.fd, out.fd, &n);
    *copied = uint32_t(n);
    if (e == HostFileNoSpace) return dos_disk_full;
    return e == HostFileOk ? dos_ok : dos_error_of(e, dos_write_fault);
  }
  // Devices: the plain loop.
  uint8_t buffer[4096];
  // A device as source ends this at once, because dos_read reports end of file for it; in practice
  // the loop carries a file to a device.
  for (;;) {
    uint16_t got = 0, written = 0;
    if (DosError e = dos_read(from, buffer, sizeof buffer, &got)) return e;
    if (got == 0) return dos_ok;
    const DosError e = dos_write(to, buffer, got, &written);
    *copied += written;
    if (e != dos_ok) return e;
    if (written != got) return dos_disk_full;
  }
}

// Positions are 32-bit; a seek that would land before the start of the file
// is refused (invalid function) rather than wrapped.
DosError dos_seek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t* position) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  if (origin > SeekEnd) return dos_invalid_function;
  Handle& h = handles[handle];
  if (h.kind != HandleKind::File) {
    *position = 0;
    return dos_ok;
  }
  // The sum is made in 64 bits so it cannot wrap before the range test. At position 10 an offset
  // of -20 gives -10 and is refused, with the file's position unmoved.
  int64_t base = 0;
  if (origin == SeekCurrent) {
    if (host_seek(h.fd, 0, 1, &base) != HostFileOk) return dos_invalid_handle;
  } else if (origin == SeekEnd) {
    HostFileInfo info;
    if (host_fstat(h.fd, &info) != HostFileOk) return dos_invalid_handle;
    base = int64_t(info.size);
  }
  const int64_t target = base + offset;
  if (target < 0 || target > int64_t(0xFFFFFFFFu)) return dos_invalid_function;
  int64_t result = 0;
  if (host_seek(h.fd, target, 0, &result) != HostFileOk) return dos_invalid_function;
  *position = uint32_t(result);
  return dos_ok;
}

DosError dos_get_file_time(uint16_t handle, uint16_t* time, uint16_t* date) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  Handle& h = handles[handle];
  int64_t seconds = 0;
  if (h.kind != HandleKind::File) {
    // Devices have no date and time. For files, a time set through this handle wins over the
    // host's, which later writes may have changed.
    return dos_invalid_handle;
  } else if (h.time_set) {
    seconds = h.time_seconds;
  } else {
    HostFileInfo info;
    if (host_fstat(h.fd, &info) != HostFileOk) return dos_invalid_handle;
    seconds = info.modified;
  }
  dos_time_of(seconds, time, date);
  return dos_ok;
}

DosError dos_set_file_time(uint16_t handle, uint16_t time, uint16_t date) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  Handle& h = handles[handle];
  if (h.kind != HandleKind::File) return dos_invalid_handle;
  // The time is kept in the entry for close_handle to apply again, and also set on the host now,
  // so that it shows before the handle is closed.
  h.time_set = true;
  h.time_seconds = host_seconds_of(time, date);
  if (host_set_modified(h.fd, h.time_seconds) != HostFileOk) return dos_access_denied;
  return dos_ok;
}
