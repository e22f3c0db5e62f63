// Host seam for child programs: fork, exec, the output pipe, process groups and
// the signals that end them.
#include "platform/host_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

extern char** environ;

namespace {

// What the child reports through the close-on-exec status pipe when it cannot
// become the program: the step that failed and its errno. Nothing arrives when
// exec succeeded (the pipe just closes).
struct StartFailure {
  int step;
  int error;
};

constexpr int StepChdir = 1;
constexpr int StepExec = 2;
constexpr int StepSetUp = 3;

void close_quietly(int fd) {
  if (fd >= 0) close(fd);
}

// Marks every descriptor from 3 up close-on-exec, so the program inherits only
// its three standard ones (not the terminal, a UART's pty or a caller's socket).
void mark_others_close_on_exec() {
#ifdef SYS_close_range
  constexpr unsigned CloseRangeCloexec = 1u << 2;  // CLOSE_RANGE_CLOEXEC
  if (syscall(SYS_close_range, 3u, UINT_MAX, CloseRangeCloexec) == 0) return;
#endif
  long max_fd = sysconf(_SC_OPEN_MAX);
  if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
  for (int fd = 3; fd < max_fd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The NULL-ended array of C strings that execve takes, pointing into the texts.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

[[noreturn]] void child_fail(int status_fd, int step, int error) {
  const StartFailure failure{step, error};
  ssize_t ignored = write(status_fd, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

// The signals whose disposition a child must not inherit: every one that is
// not at its default (ignored ones survive exec; caught ones would run this
// program's handler in a vfork child before it execs). Read from the kernel
// once, when the first child is started: a pass starts a program for every
// archive, and asking about all 64 signals each time costs more than the
// start itself saves. The handlers the platform installs are installed at
// start-up, before any child.
uint64_t inherited_dispositions() {
  static const uint64_t mask = [] {
    uint64_t m = 0;
    for (int sig = 1; sig < NSIG && sig <= 64; ++sig) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_DFL) m |= uint64_t(1) << (sig - 1);
    }
    return m;
  }();
  return mask;
}

void reset_dispositions(uint64_t mask) {
  for (int sig = 1; sig < NSIG && sig <= 64; ++sig)
    if (mask & (uint64_t(1) << (sig - 1))) signal(sig, SIG_DFL);
}

// Set once this process is the subreaper of its descendants.
bool subreaper = false;

// The children of this process, from /proc (each thread's list).
std::vector<int> own_children() {
  std::vector<int> pids;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return pids;
  while (struct dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(fd);
    const char* p = text.c_str();
    char* end = nullptr;
    for (long pid = std::strtol(p, &end, 10); end != p; pid = std::strtol(p, &end, 10)) {
      pids.push_back(int(pid));
      p = end;
    }
  }
  closedir(tasks);
  return pids;
}

// Processes of the group that are still there (SIGKILLed, not yet gone).
bool group_alive(int group) { return kill(-group, 0) == 0 || errno != ESRCH; }

}  // namespace

void host_become_subreaper() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0) subreaper = true;
}

void host_end_orphans(const HostChild& running) {
  if (!subreaper) return;
  // Each round ends the orphans found; their own children become orphans in
  // turn and are found by the next. The bound only guards against a
  // process that forks faster than it is killed.
  for (int round = 0; round < 256; ++round) {
    std::vector<int> orphans;
    for (int pid : own_children())
      if (pid != running.pid) orphans.push_back(pid);
    if (orphans.empty()) return;
    for (int pid : orphans) kill(pid, SIGKILL);
    for (int pid : orphans)
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
}

int host_child_start(const HostChildSpec& spec, HostChild* child, int* failed_step) {
  *failed_step = StepSetUp;
  const int input_fd = spec.input_fd >= 0 ? spec.input_fd : open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input_fd < 0) {
    const int error = errno;
    close_quietly(spec.output_fd);
    return error;
  }
  int output_pipe[2] = {-1, -1};
  int status_pipe[2] = {-1, -1};
  if (pipe2(output_pipe, O_CLOEXEC) != 0 || pipe2(status_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    for (int fd : {output_pipe[0], output_pipe[1], status_pipe[0], status_pipe[1], input_fd, spec.output_fd})
      close_quietly(fd);
    return error;
  }

  // Everything the child needs is built before the child is made: it only
  // makes system calls. vfork: the child borrows this process's memory until
  // it execs (the parent waits), so no page tables are copied; a start costs
  // a fraction of what fork costs, which a pass pays for every program.
  std::vector<char*> argv = c_strings(spec.arguments);
  std::vector<char*> envp = c_strings(spec.environment);
  const bool program_has_slash = spec.program.find('/') != std::string::npos;
  // A process that leads its own session was started by this seam: its children
  // join its group (see HostChild).
  const bool nested = getsid(0) == getpid();
  const pid_t parent = getpid();
  const uint64_t dispositions = inherited_dispositions();

  const pid_t pid = vfork();
  if (pid == 0) {
    if (!nested) setsid();
    // A program does not outlive the one that started it (under DOS the
    // machine would be gone): should this process die, the child is ended.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    reset_dispositions(dispositions);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int stdout_source = spec.output_fd >= 0 ? spec.output_fd : output_pipe[1];
    if (dup2(input_fd, 0) < 0 || dup2(stdout_source, 1) < 0 ||
        (spec.stderr_to_pipe && dup2(output_pipe[1], 2) < 0))
      child_fail(status_pipe[1], StepSetUp, errno);
    mark_others_close_on_exec();
    if (!spec.working_directory.empty() && chdir(spec.working_directory.c_str()) != 0)
      child_fail(status_pipe[1], StepChdir, errno);
    if (program_has_slash)
      execve(spec.program.c_str(), argv.data(), envp.data());
    else
      execvpe(spec.program.c_str(), argv.data(), envp.data());
    child_fail(status_pipe[1], StepExec, errno);
  }
  const int fork_error = errno;
  close_quietly(output_pipe[1]);
  close_quietly(status_pipe[1]);
  close_quietly(input_fd);
  close_quietly(spec.output_fd);
  if (pid < 0) {
    close_quietly(output_pipe[0]);
    close_quietly(status_pipe[0]);
    return fork_error;
  }

  StartFailure failure{0, 0};
  ssize_t got;
  do {
    got = read(status_pipe[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(status_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(output_pipe[0]);
    *failed_step = failure.step;
    return failure.error;
  }
  child->pid = pid;
  child->own_group = !nested;
  child->output_fd = output_pipe[0];
#ifdef SYS_pidfd_open
  // Close-on-exec by definition; without it (old kernels) ends are polled.
  child->exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  child->ended = false;
  *failed_step = 0;
  return 0;
}

HostError host_start_apart(const HostChildSpec& spec, int line_fd, int* pid_out) {
  *pid_out = -1;
  std::vector<char*> argv = c_strings(spec.arguments);
  std::vector<char*> envp = c_strings(spec.environment);
  int status_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) return host_error_from_errno("pipe2");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const HostError error = host_error_from_errno("fork");
    close(status_pipe[0]);
    close(status_pipe[1]);
    return error;
  }
  if (pid == 0) {
    // The child: its own group, ended with its starter, default signals.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_DFL;
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) sigaction(s, &sa, nullptr);
    // Descriptor 3 first, so that the others' dup2 cannot overwrite it.
    if (line_fd >= 0) {
      if (line_fd == 3) {
        fcntl(3, F_SETFD, 0);
      } else {
        dup2(line_fd, 3);
      }
    }
    const int null_fd = open("/dev/null", O_RDWR);
    if (spec.input_fd >= 0) {
      if (spec.input_fd == 0)
        fcntl(0, F_SETFD, 0);
      else
        dup2(spec.input_fd, 0);
    } else if (null_fd >= 0) {
      dup2(null_fd, 0);
    }
    if (null_fd >= 0) {
      dup2(null_fd, 1);
      if (null_fd > 3) close(null_fd);
    }
    if (chdir(spec.working_directory.c_str()) != 0) child_fail(status_pipe[1], StepChdir, errno);
    execve(spec.program.c_str(), argv.data(), envp.data());
    child_fail(status_pipe[1], StepExec, errno);
  }
  setpgid(pid, pid);
  close(status_pipe[1]);
  StartFailure failure{0, 0};
  ssize_t got;
  do {
    got = read(status_pipe[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(status_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return HostError{failure.step == StepChdir ? "chdir" : "execve", failure.error};
  }
  *pid_out = pid;
  return {};
}

bool host_reap_any_child(int* pid, int* exit_code, bool* signalled) {
  int status = 0;
  const pid_t p = waitpid(-1, &status, WNOHANG);
  if (p <= 0) return false;
  *pid = p;
  *signalled = WIFSIGNALED(status);
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

void host_signal_group(int pid, bool kill_it) {
  if (pid > 0) kill(-pid, kill_it ? SIGKILL : SIGTERM);
}

long host_child_read(HostChild& child, uint8_t* buffer, size_t size, int max_milliseconds) {
  if (child.output_fd < 0) return -1;
  pollfd p{child.output_fd, POLLIN, 0};
  const int ready = poll(&p, 1, max_milliseconds);
  if (ready <= 0) return 0;
  const ssize_t got = read(child.output_fd, buffer, size);
  if (got > 0) return got;
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  close(child.output_fd);
  child.output_fd = -1;
  return -1;
}

bool host_child_has_ended(HostChild& child) {
  if (child.ended || child.pid < 0) return true;
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == child.pid)
    child.ended = true;
  return child.ended;
}

void host_child_wait_for_end(HostChild& child, int max_milliseconds) {
  if (host_child_has_ended(child)) return;
  if (child.exit_fd >= 0) {
    pollfd p{child.exit_fd, POLLIN, 0};
    poll(&p, 1, max_milliseconds);
  } else {
    poll(nullptr, 0, max_milliseconds < 1 ? max_milliseconds : 1);
  }
  host_child_has_ended(child);
}

void host_child_kill(HostChild& child) {
  if (child.pid < 0) return;
  kill(child.own_group ? -child.pid : child.pid, SIGKILL);
}

int host_child_reap(HostChild& child) {
  if (child.pid < 0) return 255;
  // Nothing a program started outlives it, as under DOS. The zombie keeps the
  // group id from being reused until the wait below.
  if (child.own_group) kill(-child.pid, SIGKILL);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = 255 << 8;
      break;
    }
  }
  if (child.own_group && subreaper) {
    // The group's last members die after the kill above; what they started
    // outside the group becomes this process's to end. A member stuck in
    // the kernel is not waited for past about two seconds.
    const int group = child.pid;
    child.pid = -1;
    for (int wait = 0; wait < 400 && group_alive(group); ++wait) {
      host_end_orphans(child);
      poll(nullptr, 0, 5);
    }
    host_end_orphans(child);
  }
  close_quietly(child.output_fd);
  close_quietly(child.exit_fd);
  child.output_fd = -1;
  child.exit_fd = -1;
  child.pid = -1;
  child.ended = true;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool host_started_as_child() { return getsid(0) == getpid(); }

int host_exec_in_place(const HostChildSpec& spec, int* failed_step) {
  std::vector<char*> argv = c_strings(spec.arguments);
  std::vector<char*> envp = c_strings(spec.environment);
  // Only a program this platform started comes here, and that one was given
  // every signal at its default; the platform ignores none, and the handlers
  // it catches signals with are reset by exec itself.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  mark_others_close_on_exec();
  if (!spec.working_directory.empty() && chdir(spec.working_directory.c_str()) != 0) {
    *failed_step = StepChdir;
    return errno;
  }
  if (spec.program.find('/') != std::string::npos)
    execve(spec.program.c_str(), argv.data(), envp.data());
  else
    execvpe(spec.program.c_str(), argv.data(), envp.data());
  *failed_step = StepExec;
  return errno;
}

int host_open_input(const std::string& path, int* fd) {
  const int opened = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (opened < 0) return errno;
  struct stat st {};
  if (fstat(opened, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(opened);
    return EISDIR;
  }
  *fd = opened;
  return 0;
}

int host_open_output(const std::string& path, bool append, int* fd) {
  const int opened = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

void host_close_redirection(int fd) { close_quietly(fd); }

const char* host_setting(const char* name) { return std::getenv(name); }

std::vector<std::string> host_environment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

void host_set_environment(const std::string& name, const std::string& value) {
  if (value.empty())
    unsetenv(name.c_str());
  else
    setenv(name.c_str(), value.c_str(), 1);
}

int host_wait_for_any_child(const std::vector<HostChild*>& children, int max_milliseconds) {
  std::vector<pollfd> waits;
  for (size_t i = 0; i < children.size(); ++i) {
    if (host_child_has_ended(*children[i])) return int(i);
    if (children[i]->exit_fd >= 0) waits.push_back(pollfd{children[i]->exit_fd, POLLIN, 0});
  }
  // Without pidfds (an old kernel) the children are looked at every
  // millisecond instead.
  const bool all_watched = waits.size() == children.size();
  poll(waits.data(), waits.size(), all_watched ? max_milliseconds : std::min(max_milliseconds, 1));
  for (size_t i = 0; i < children.size(); ++i)
    if (host_child_has_ended(*children[i])) return int(i);
  return -1;
}
