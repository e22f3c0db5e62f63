// Host seam of the DOS file services: POSIX calls for files, directories,
// extended attributes and local time.
#include "platform/host_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Where the DOS hidden and system bits live.
constexpr const char* ExtraAttributesName = "user.sgt.dos_attributes";

int64_t write_limit = -1;
int fail_rename_after = -1;
bool fail_next_sync = false;

HostFileError from_errno(int error) {
  switch (error) {
    case 0:
      return HostFileOk;
    case ENOENT:
      return HostFileNotFound;
    case ENOTDIR:
      return HostFileNotDirectory;
    case EEXIST:
      return HostFileExists;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case EBUSY:
    case ETXTBSY:
      return HostFileDenied;
    case ENOTEMPTY:
      return HostFileNotEmpty;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return HostFileNoSpace;
    case EMFILE:
    case ENFILE:
      return HostFileTooManyOpen;
    default:
      return HostFileIoError;
  }
}

HostEntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return HostEntryKind::Regular;
  if (S_ISDIR(mode)) return HostEntryKind::Directory;
  if (S_ISLNK(mode)) return HostEntryKind::Link;
  return HostEntryKind::Other;
}

void fill_info(const struct stat& st, HostFileInfo* info) {
  info->kind = kind_of_mode(st.st_mode);
  info->size = uint64_t(st.st_size);
  info->modified = int64_t(st.st_mtim.tv_sec);
  info->device = uint64_t(st.st_dev);
  info->inode = uint64_t(st.st_ino);
  info->writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

struct HostDirectory {
  DIR* dir;
};

bool host_current_directory(std::string* path) {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return false;
  *path = buffer;
  return true;
}

bool host_real_path(const std::string& path, std::string* real) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return false;
  *real = buffer;
  return true;
}

std::string host_executable_directory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, size_t(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

HostFileError host_lstat(const std::string& path, HostFileInfo* info) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return from_errno(errno);
  fill_info(st, info);
  return HostFileOk;
}

HostFileError host_stat(const std::string& path, HostFileInfo* info) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return from_errno(errno);
  fill_info(st, info);
  return HostFileOk;
}

HostFileError host_open_directory(const std::string& path, HostDirectory** directory) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return from_errno(errno);
  *directory = new HostDirectory{dir};
  return HostFileOk;
}

bool host_next_entry(HostDirectory* directory, std::string* name, HostEntryKind* kind) {
  while (dirent* entry = readdir(directory->dir)) {
    const char* n = entry->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    *name = n;
    switch (entry->d_type) {
      case DT_REG:
        *kind = HostEntryKind::Regular;
        break;
      case DT_DIR:
        *kind = HostEntryKind::Directory;
        break;
      case DT_LNK:
        *kind = HostEntryKind::Link;
        break;
      case DT_UNKNOWN:
        *kind = HostEntryKind::Unknown;
        break;
      default:
        *kind = HostEntryKind::Other;
        break;
    }
    return true;
  }
  return false;
}

void host_close_directory(HostDirectory* directory) {
  if (!directory) return;
  closedir(directory->dir);
  delete directory;
}

HostFileError host_open(const std::string& path, HostOpenFlags flags, int* fd) {
  int mode = flags.read && flags.write ? O_RDWR : flags.write ? O_WRONLY : O_RDONLY;
  if (flags.create) mode |= O_CREAT;
  if (flags.truncate) mode |= O_TRUNC;
  if (flags.exclusive) mode |= O_EXCL;
  const int result = open(path.c_str(), mode | O_CLOEXEC | O_NOCTTY, 0666);
  if (result < 0) return from_errno(errno);
  *fd = result;
  return HostFileOk;
}

HostFileError host_fstat(int fd, HostFileInfo* info) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return from_errno(errno);
  fill_info(st, info);
  return HostFileOk;
}

HostFileError host_read(int fd, void* buffer, size_t count, size_t* done) {
  size_t total = 0;
  while (total < count) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return from_errno(errno);
    }
    if (n == 0) break;
    total += size_t(n);
  }
  *done = total;
  return HostFileOk;
}

HostFileError host_write(int fd, const void* buffer, size_t count, size_t* done) {
  size_t allowed = count;
  if (write_limit >= 0 && int64_t(allowed) > write_limit) allowed = size_t(write_limit);
  size_t total = 0;
  HostFileError result = HostFileOk;
  while (total < allowed) {
    const ssize_t n = write(fd, static_cast<const char*>(buffer) + total, allowed - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = from_errno(errno);
      break;
    }
    total += size_t(n);
  }
  if (write_limit >= 0) write_limit -= int64_t(total);
  if (result == HostFileOk && total < count) result = HostFileNoSpace;
  *done = total;
  return result;
}

HostFileError host_copy_rest(int from, int to, int64_t* copied) {
  constexpr size_t Chunk = size_t(1) << 30;
  static char buffer[64 * 1024];
  int64_t total = 0;
  HostFileError result = HostFileOk;
  bool in_kernel = true;
  for (;;) {
    size_t want = Chunk;
    if (write_limit >= 0 && int64_t(want) > write_limit) want = size_t(write_limit);
    if (want == 0) {
      // The (test) limit is reached: a full disk when anything is left.
      char probe;
      if (read(from, &probe, 1) > 0) {
        lseek(from, -1, SEEK_CUR);
        result = HostFileNoSpace;
      }
      break;
    }
    if (in_kernel) {
      const ssize_t n = copy_file_range(from, nullptr, to, nullptr, want, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        in_kernel = false;  // not between these files: copy through the buffer
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = from_errno(errno);
        break;
      }
      if (n == 0) break;
      total += n;
      if (write_limit >= 0) write_limit -= n;
      continue;
    }
    const ssize_t got = read(from, buffer, want < sizeof buffer ? want : sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = from_errno(errno);
      break;
    }
    if (got == 0) break;
    size_t done = 0;
    result = host_write(to, buffer, size_t(got), &done);  // counts against the limit itself
    total += int64_t(done);
    if (result != HostFileOk) break;
  }
  *copied = total;
  return result;
}

HostFileError host_seek(int fd, int64_t offset, int whence, int64_t* position) {
  const int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  const off_t result = lseek(fd, off_t(offset), how);
  if (result < 0) return from_errno(errno);
  *position = int64_t(result);
  return HostFileOk;
}

HostFileError host_truncate(int fd, int64_t length) {
  if (ftruncate(fd, off_t(length)) != 0) return from_errno(errno);
  return HostFileOk;
}

HostFileError host_set_modified(int fd, int64_t seconds) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(seconds);
  times[1].tv_nsec = 0;
  if (futimens(fd, times) != 0) return from_errno(errno);
  return HostFileOk;
}

void host_close(int fd) { close(fd); }

HostFileError host_unlink(const std::string& path) {
  if (unlink(path.c_str()) != 0) return from_errno(errno);
  return HostFileOk;
}

HostFileError host_mkdir(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0) return from_errno(errno);
  return HostFileOk;
}

HostFileError host_rmdir(const std::string& path) {
  if (rmdir(path.c_str()) != 0) return from_errno(errno == EEXIST ? ENOTEMPTY : errno);
  return HostFileOk;
}

HostFileError host_free_space(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes) {
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return from_errno(errno);
  *free_bytes = uint64_t(info.f_bavail) * info.f_frsize;
  *total_bytes = uint64_t(info.f_blocks) * info.f_frsize;
  return HostFileOk;
}

HostFileError host_rename(const std::string& from, const std::string& to) {
  if (fail_rename_after >= 0 && fail_rename_after-- == 0) return HostFileDenied;
  if (rename(from.c_str(), to.c_str()) != 0) return from_errno(errno);
  return HostFileOk;
}

HostFileError host_sync(int fd) {
  if (fail_next_sync) {
    fail_next_sync = false;
    return HostFileIoError;
  }
  if (fsync(fd) != 0) return from_errno(errno);
  return HostFileOk;
}

HostFileError host_replace(const std::string& from, const std::string& to) {
  if (fail_rename_after >= 0 && fail_rename_after-- == 0) return HostFileDenied;
  std::string target = to;
  char resolved[PATH_MAX];
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(to.c_str(), resolved)) target = resolved;
  const int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return from_errno(errno);
  if (fsync(fd) != 0) {
    const int error = errno;
    close(fd);
    return from_errno(error);
  }
  if (stat(target.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  close(fd);
  if (rename(from.c_str(), target.c_str()) != 0) return from_errno(errno);
  const size_t slash = target.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int dir_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return HostFileOk;
}

namespace {

// Removes every entry of the open directory, depth first, never following a
// link; counts what stays in *left.
void remove_entries_at(int directory, int depth, uint64_t* left) {
  const int listing = dup(directory);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    ++*left;
    return;
  }
  std::vector<std::string> names;
  std::vector<bool> plain;  // not a directory, as the directory entry tells it
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
    plain.push_back(e->d_type != DT_DIR && e->d_type != DT_UNKNOWN);
  }
  closedir(dir);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // What is no directory goes without a look first (thousands of files
    // after a large upload); should it have become one meanwhile, the
    // removal fails and it is looked at below.
    if (plain[i] && (unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT)) continue;
    struct stat st {};
    if (fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone already
    if (S_ISDIR(st.st_mode)) {
      // A tree deeper than any path the host can name is left (and counted).
      const int sub =
          depth < 256 ? openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
      if (sub < 0) {
        // A directory without read or search permission is given them back.
        if (depth < 256 && fchmodat(directory, name.c_str(), 0700, 0) == 0) {
          const int retry = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (retry >= 0) {
            remove_entries_at(retry, depth + 1, left);
            close(retry);
          }
        }
      } else {
        // Removing its entries needs write permission on it.
        if ((st.st_mode & 0700) != 0700) fchmod(sub, 0700);
        remove_entries_at(sub, depth + 1, left);
        close(sub);
      }
      if (unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0) ++*left;
    } else if (unlinkat(directory, name.c_str(), 0) != 0) {
      ++*left;
    }
  }
}

}  // namespace

HostFileError host_remove_contents(const std::string& directory, uint64_t* left) {
  *left = 0;
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return from_errno(errno);
  remove_entries_at(fd, 0, left);
  close(fd);
  return *left == 0 ? HostFileOk : HostFileDenied;
}

HostFileError host_set_writable(const std::string& path, bool writable) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return from_errno(errno);
  // A link has no permissions of its own; changing them would change its target.
  if (S_ISLNK(st.st_mode)) return HostFileOk;
  mode_t mode = st.st_mode & 07777;
  mode = writable ? (mode | S_IWUSR) : (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
  if (mode == (st.st_mode & 07777)) return HostFileOk;
  if (chmod(path.c_str(), mode) != 0) return from_errno(errno);
  return HostFileOk;
}

uint8_t host_get_extra_attributes(const std::string& path) {
  uint8_t bits = 0;
  if (lgetxattr(path.c_str(), ExtraAttributesName, &bits, 1) != 1) return 0;
  return bits;
}

void host_set_extra_attributes(const std::string& path, uint8_t bits) {
  if (bits == 0) {
    lremovexattr(path.c_str(), ExtraAttributesName);
    return;
  }
  lsetxattr(path.c_str(), ExtraAttributesName, &bits, 1, 0);
}

HostLocalTime host_local_time(int64_t seconds) {
  const time_t t = time_t(seconds);
  tm parts{};
  localtime_r(&t, &parts);
  return HostLocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

int64_t host_time_from_local(const HostLocalTime& time) {
  tm parts{};
  parts.tm_year = time.year - 1900;
  parts.tm_mon = time.month - 1;
  parts.tm_mday = time.day;
  parts.tm_hour = time.hour;
  parts.tm_min = time.minute;
  parts.tm_sec = time.second;
  parts.tm_isdst = -1;
  return int64_t(mktime(&parts));
}

void host_files_set_write_limit(int64_t bytes) { write_limit = bytes; }

void host_files_fail_rename_after(int skip) { fail_rename_after = skip; }

void host_files_fail_next_sync() { fail_next_sync = true; }

struct HostLog {
  FILE* file;
};

HostLog* host_open_log(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "a");
  return file ? new HostLog{file} : nullptr;
}

void host_log_line(HostLog* log, const std::string& line) {
  std::fputs(line.c_str(), log->file);
  std::fputc('\n', log->file);
  std::fflush(log->file);
}

void host_close_log(HostLog* log) {
  std::fclose(log->file);
  delete log;
}

bool host_overwrite_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}
