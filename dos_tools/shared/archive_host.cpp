// Host seam of the archiver stand-ins: fork and exec of Debian's archivers
// (with a Landlock write jail and a file size limit for extractions), and the
// descriptor-relative directory operations that move extracted files without
// following links.
#include "dos_tools/shared/archive_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int PollMilliseconds = 50;

// Rights of the jail: everything that changes the file system is handled (so
// denied unless granted); beneath the jail directory the tool may make
// directories and regular files, write, truncate, rename and remove them.
// Links, devices, FIFOs and sockets are granted nowhere. Reading and executing
// are not handled, so the tool reads its archive and libraries as before.
constexpr uint64_t JailHandledV1 = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                   LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                   LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                   LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                   LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
constexpr uint64_t JailGrantedV1 = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                   LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                   LANDLOCK_ACCESS_FS_MAKE_REG;
// ABI 2 adds REFER (links and renames across directories), ABI 3 TRUNCATE.
constexpr uint64_t AccessRefer = 1ULL << 13;
constexpr uint64_t AccessTruncate = 1ULL << 14;

int landlock_abi() {
#ifdef SYS_landlock_create_ruleset
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : int(abi);
#else
  return 0;
#endif
}

bool add_rule(int ruleset, const char* path, uint64_t access) {
  const int fd = open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  struct landlock_path_beneath_attr rule {};
  rule.allowed_access = access;
  rule.parent_fd = fd;
  const long r = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  close(fd);
  return r == 0;
}

// The ruleset descriptor of a jail on directory, made before the fork so the
// child only has to apply it; -1 when the kernel has no Landlock.
int make_jail(const std::string& directory) {
  const int abi = landlock_abi();
  if (abi < 1) return -1;
  uint64_t handled = JailHandledV1, granted = JailGrantedV1;
  if (abi >= 2) handled |= AccessRefer, granted |= AccessRefer;
  if (abi >= 3) handled |= AccessTruncate, granted |= AccessTruncate;
  struct landlock_ruleset_attr attr {};
  attr.handled_access_fs = handled;
  const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return -1;
  uint64_t device = LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? AccessTruncate : 0);
  if (!add_rule(ruleset, directory.c_str(), granted) || !add_rule(ruleset, "/dev/null", device)) {
    close(ruleset);
    return -1;
  }
  return ruleset;
}

void fill_node(const std::string& name, const struct stat& st, HostNode* node) {
  node->name = name;
  node->kind = S_ISREG(st.st_mode)   ? HostNodeKind::File
               : S_ISDIR(st.st_mode) ? HostNodeKind::Directory
                                     : HostNodeKind::Other;
  node->size = st.st_size;
  node->modified_seconds = st.st_mtim.tv_sec;
  node->modified_nanoseconds = st.st_mtim.tv_nsec;
  node->links = st.st_nlink;
  node->read_only = (st.st_mode & S_IWUSR) == 0;
  node->permissions = uint32_t(st.st_mode & 07777);
  static const uid_t user = geteuid();
  static const gid_t group = getegid();
  node->owned = st.st_uid == user && st.st_gid == group;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Starts the tool. vfork: the child only makes system calls until it execs,
// so it borrows this process's memory instead of copying its page tables (a
// stand-in starts a tool for every archive it handles). Nothing here is
// changed after the vfork, so the child cannot disturb the parent's values.
pid_t start_tool(const HostToolRun& run, char* const* argv, const int jail, const int null_fd,
                 const int file_fd, const int pipe_write) {
  const pid_t parent = getpid();
  const pid_t pid = vfork();
  if (pid == 0) {
    // The tool ends with the stand-in (ended itself by SIGKILL when the
    // tester's run of it ends): it must not write on into a work directory
    // that nobody watches any more.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (null_fd >= 0) dup2(null_fd, 0);
    if (file_fd >= 0) dup2(file_fd, 1);
    if (pipe_write >= 0) {
      dup2(pipe_write, 1);
      dup2(pipe_write, 2);
    }
    if (!run.working_directory.empty() && chdir(run.working_directory.c_str()) != 0) _exit(127);
    struct rlimit no_core {
      0, 0
    };
    setrlimit(RLIMIT_CORE, &no_core);
    if (run.max_file_bytes > 0) {
      struct rlimit size {
        rlim_t(run.max_file_bytes), rlim_t(run.max_file_bytes)
      };
      setrlimit(RLIMIT_FSIZE, &size);
    }
    if (jail >= 0) {
      // A jail that cannot be applied must not leave the tool running free.
      if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(127);
      if (syscall(SYS_landlock_restrict_self, jail, 0) != 0) _exit(127);
    }
    execv(argv[0], argv);
    _exit(127);
  }
  return pid;
}

}  // namespace

bool host_result_is_file_too_large(int result) { return result == 128 + SIGXFSZ; }

bool host_write_jail_available() { return landlock_abi() >= 1; }

bool host_file_system_full(const std::string& directory) {
  // Less than this is no room for a file of any size worth extracting.
  constexpr unsigned long long NearlyNothing = 64 * 1024;
  struct statvfs fs;
  if (statvfs(directory.c_str(), &fs) != 0) return false;
  return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < NearlyNothing ||
         (fs.f_files > 0 && fs.f_favail == 0);
}

int host_tool_run(const HostToolRun& run, std::string* output) {
  // The tool is named by its absolute path: nothing in PATH chooses it.
  if (run.arguments.empty() || run.arguments[0].empty() || run.arguments[0][0] != '/') return 127;
  std::vector<char*> argv;
  for (const std::string& a : run.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const int jail = run.write_jail.empty() ? -1 : make_jail(run.write_jail);
  const int null_fd = run.pass_input ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
  int pipe_fds[2] = {-1, -1};
  if (run.capture_output && pipe2(pipe_fds, O_CLOEXEC) != 0) return 127;
  int file_fd = -1;
  if (!run.output_file.empty()) {
    file_fd = open(run.output_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file_fd < 0) {
      for (int fd : {jail, null_fd, pipe_fds[0], pipe_fds[1]})
        if (fd >= 0) close(fd);
      return 127;
    }
  }
  std::fflush(stdout);

  const pid_t pid = start_tool(run, argv.data(), jail, null_fd, file_fd, pipe_fds[1]);
  if (jail >= 0) close(jail);
  if (null_fd >= 0) close(null_fd);
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (file_fd >= 0) close(file_fd);
  if (pid < 0) {
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    return 127;
  }

  // The child's end wakes the wait at once through a pidfd (Linux 5.3 and
  // later); without one the wait looks again every PollMilliseconds.
#ifdef SYS_pidfd_open
  int pid_fd = int(syscall(SYS_pidfd_open, pid, 0));
#else
  int pid_fd = -1;
#endif
  int status = 0;
  bool ended = false, killed = false;
  int read_fd = pipe_fds[0];
  while (!ended || read_fd >= 0) {
    struct pollfd p[2];
    nfds_t count = 0;
    if (read_fd >= 0) p[count++] = {read_fd, POLLIN, 0};
    if (!ended && pid_fd >= 0) p[count++] = {pid_fd, POLLIN, 0};
    if (count > 0) {
      poll(p, count, PollMilliseconds);
    } else {
      struct timespec nap {
        0, PollMilliseconds * 1000000L
      };
      nanosleep(&nap, nullptr);
    }
    if (read_fd >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buffer[4096];
      const ssize_t n = read(read_fd, buffer, sizeof buffer);
      if (n > 0 && output) output->append(buffer, size_t(n));
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        close(read_fd);
        read_fd = -1;
      }
    }
    if (!ended) {
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) ended = true;
    }
    if (!ended && !killed && run.keep_going && !run.keep_going()) {
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  if (pid_fd >= 0) close(pid_fd);
  if (killed) return 128 + SIGKILL;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

void host_write_output(const std::string& text) {
  std::fflush(stdout);
  write_all(1, text.data(), text.size());
}

void host_write_error(const std::string& text) {
  std::fflush(stdout);
  write_all(2, text.data(), text.size());
}

bool host_node_at_path(const std::string& path, HostNode* node) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  const size_t slash = path.find_last_of('/');
  fill_node(slash == std::string::npos ? path : path.substr(slash + 1), st, node);
  return true;
}

int host_directory_open(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int host_directory_open_at(int directory, const std::string& name) {
  return openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void host_directory_close(int directory) {
  if (directory >= 0) close(directory);
}

namespace {

// Reads the directory's entries ("." and ".." left out) into nodes made by
// node_of, which returns false for an entry to leave out.
template <typename NodeOf>
bool read_directory(int directory, std::vector<HostNode>* entries, NodeOf node_of) {
  const int fd = dup(directory);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  rewinddir(dir);
  entries->clear();
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    HostNode node;
    if (node_of(*e, &node)) entries->push_back(node);
  }
  closedir(dir);
  return true;
}

bool stat_node(int directory, const char* name, HostNode* node) {
  struct stat st;
  if (fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  fill_node(name, st, node);
  return true;
}

}  // namespace

bool host_directory_entries(int directory, std::vector<HostNode>* entries) {
  return read_directory(directory, entries, [&](const struct dirent& e, HostNode* node) {
    return stat_node(directory, e.d_name, node);
  });
}

bool host_directory_kinds(int directory, std::vector<HostNode>* entries) {
  return read_directory(directory, entries, [&](const struct dirent& e, HostNode* node) {
    if (e.d_type == DT_UNKNOWN) return stat_node(directory, e.d_name, node);
    node->name = e.d_name;
    node->kind = e.d_type == DT_REG   ? HostNodeKind::File
                 : e.d_type == DT_DIR ? HostNodeKind::Directory
                                      : HostNodeKind::Other;
    return true;
  });
}

bool host_node_at(int directory, const std::string& name, HostNode* node) {
  return name.find('/') == std::string::npos && stat_node(directory, name.c_str(), node);
}

bool host_directory_is_empty(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  bool empty = true;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    empty = false;
    break;
  }
  closedir(dir);
  return empty;
}

bool host_directory_is_large(const std::string& path) {
  constexpr off_t LargeDirectoryBytes = 32768;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_size > LargeDirectoryBytes;
}

bool host_make_private_directory(const std::string& parent, std::string* name) {
  std::string path = parent + "/.sgt-XXXXXX";
  if (!mkdtemp(path.data())) return false;
  *name = path.substr(parent.size() + 1);
  return true;
}

bool host_make_directory_at(int directory, const std::string& name) {
  return mkdirat(directory, name.c_str(), 0777) == 0;
}

bool host_rename_at(int from_directory, const std::string& from, int to_directory, const std::string& to) {
  return renameat(from_directory, from.c_str(), to_directory, to.c_str()) == 0;
}

bool host_rename_noreplace_at(int from_directory, const std::string& from, int to_directory,
                              const std::string& to) {
#ifdef SYS_renameat2
  constexpr unsigned RenameNoReplace = 1;  // RENAME_NOREPLACE
  if (syscall(SYS_renameat2, from_directory, from.c_str(), to_directory, to.c_str(), RenameNoReplace) == 0)
    return true;
  if (errno != ENOSYS && errno != EINVAL) return false;
#endif
  // A file system without the flag: the directories are this process's own
  // while it moves, so a look first is as good.
  struct stat st;
  if (fstatat(to_directory, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return renameat(from_directory, from.c_str(), to_directory, to.c_str()) == 0;
}

bool host_remove_at(int directory, const std::string& name, bool is_directory) {
  return unlinkat(directory, name.c_str(), is_directory ? AT_REMOVEDIR : 0) == 0;
}

bool host_remove_tree_at(int directory, const std::string& name) {
  struct stat st;
  if (fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(directory, name.c_str(), 0) == 0;
  const int sub = host_directory_open_at(directory, name);
  if (sub < 0) return false;
  // A directory the tool left without write permission still has to go.
  fchmod(sub, 0700);
  std::vector<HostNode> entries;
  bool ok = host_directory_entries(sub, &entries);
  for (const HostNode& e : entries) ok = host_remove_tree_at(sub, e.name) && ok;
  close(sub);
  return unlinkat(directory, name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

bool host_copy_file_at(int from_directory, const std::string& from, int to_directory, const std::string& to) {
  const int in = openat(from_directory, from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return false;
  }
  // The copy is made under a private name and renamed over the destination,
  // so an existing link of that name is replaced, never written through.
  const std::string temporary = ".sgt-copy-" + std::to_string(getpid());
  const int out =
      openat(to_directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!write_all(out, buffer, size_t(n))) {
      ok = false;
      break;
    }
  }
  close(in);
  if (close(out) != 0) ok = false;
  if (ok) ok = renameat(to_directory, temporary.c_str(), to_directory, to.c_str()) == 0;
  if (!ok) unlinkat(to_directory, temporary.c_str(), 0);
  return ok;
}

bool host_settle_entry_at(int directory, const HostNode& node) {
  if (node.kind == HostNodeKind::Other) return false;
  const bool is_directory = node.kind == HostNodeKind::Directory;
  bool ok = true;
  if (!node.owned)
    ok = fchownat(directory, node.name.c_str(), geteuid(), getegid(), AT_SYMLINK_NOFOLLOW) == 0;
  mode_t mode = mode_t(node.permissions & 0777) | S_IRUSR;
  // Nothing an archive brings is ever a program the host would run: a file
  // loses every execute bit its member carried. A directory keeps its search
  // bits and is made searchable by its owner.
  if (is_directory)
    mode |= S_IWUSR | S_IXUSR;
  else
    mode &= ~mode_t(S_IXUSR | S_IXGRP | S_IXOTH);
  // The tool has ended and the private directory is this process's alone,
  // so the entry is still the one that was listed.
  if (mode != node.permissions) ok = fchmodat(directory, node.name.c_str(), mode, 0) == 0 && ok;
  return ok;
}

bool host_set_modified_at(int directory, const std::string& name, int64_t seconds, int64_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(seconds);
  times[1].tv_nsec = long(nanoseconds);
  return utimensat(directory, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool host_read_file_range(const std::string& path, uint64_t offset, size_t size, std::string* bytes,
                          uint64_t* file_size) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    *file_size = uint64_t(st.st_size);
    const uint64_t available = offset < *file_size ? *file_size - offset : 0;
    bytes->resize(size_t(available < size ? available : size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      const ssize_t n = pread(fd, bytes->data() + done, bytes->size() - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        done += size_t(n);
    }
  }
  close(fd);
  return ok;
}

bool host_modified_time(const std::string& path, int64_t* seconds, int64_t* nanoseconds) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *seconds = st.st_mtim.tv_sec;
  *nanoseconds = st.st_mtim.tv_nsec;
  return true;
}

bool host_set_modified_path(const std::string& path, int64_t seconds, int64_t nanoseconds) {
  return host_set_modified_at(AT_FDCWD, path, seconds, nanoseconds);
}

std::string host_working_directory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

bool host_hard_link(const std::string& from, const std::string& to) {
  return link(from.c_str(), to.c_str()) == 0;
}

bool host_rename_path(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

bool host_remove_tree(const std::string& path) { return host_remove_tree_at(AT_FDCWD, path); }

bool host_copy_file(const std::string& from, const std::string& to) {
  const size_t slash = to.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  const int to_directory = host_directory_open(directory);
  if (to_directory < 0) return false;
  const bool ok = host_copy_file_at(AT_FDCWD, from, to_directory, to.substr(slash + 1));
  close(to_directory);
  return ok;
}

int64_t host_now_seconds() { return int64_t(time(nullptr)); }

int64_t host_monotonic_microseconds_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool host_copy_permissions(const std::string& from, const std::string& to) {
  struct stat st;
  if (stat(from.c_str(), &st) != 0) return false;
  // Archives are data: a changed copy never becomes a program the host runs.
  return chmod(to.c_str(), st.st_mode & 0666) == 0;
}
