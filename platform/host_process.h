// Host seam for child programs: the one place that forks, executes, makes pipes
// and sends signals. dos_exec builds DOS EXEC on it; the stand-ins use it to run
// Debian's archivers. Errors are host error numbers (errno values); turning them
// into DOS codes is the caller's business.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_error.h"

// One running child. The child leads a process group of its own (and a session,
// so it has no controlling terminal) unless this process was itself started as
// such a child: then the child stays in this process's group, so that ending the
// outermost group ends every program of a nested run (a shell and what it runs).
// A child is ended, too, when this process dies before it.
struct HostChild {
  int pid = -1;            // process id; -1 when nothing runs
  bool own_group = false;  // the child leads its group (pid = process group id)
  int output_fd = -1;      // read end of the pipe behind stdout and stderr; -1 at end of file
  int exit_fd = -1;        // pidfd that becomes readable when the child ends; -1 without
  bool ended = false;      // the child has ended (a zombie until host_child_reap)
};

struct HostChildSpec {
  std::string program;                   // host path; without a '/' it is looked up in PATH
  std::vector<std::string> arguments;    // argv, argv[0] first
  std::vector<std::string> environment;  // "NAME=value" entries, the whole environment
  std::string working_directory;         // empty: this process's own
  int input_fd = -1;                     // standard input; -1 = /dev/null
  int output_fd = -1;                    // standard output; -1 = the pipe (with stderr)
  bool stderr_to_pipe = true;            // false: standard error is this process's own
};

// Starts the child. input_fd and output_fd (from host_open_*) are closed here,
// whatever the outcome. Returns 0, or the errno of what failed: of chdir into the
// working directory in *failed_step = 1, of exec in 2, of the set-up (pipe, fork)
// in 3.
int host_child_start(const HostChildSpec& spec, HostChild* child /* OUT */, int* failed_step /* OUT */);

// True when this process was started by host_child_start of a program of the
// machine: it leads the session that start made.
bool host_started_as_child();

// The program takes this process's place (execve) with the spec's arguments,
// environment and working directory; the standard handles stay this process's
// own (input_fd, output_fd and stderr_to_pipe are not used), signals are as
// host_child_start leaves them. Returns only on failure: errno and the step
// that failed, as host_child_start gives them.
int host_exec_in_place(const HostChildSpec& spec, int* failed_step /* OUT */);

// Starts a program that runs apart from this one rather than under it (the
// bridge's passes): with the spec's arguments and environment in its working
// directory (which must be given), standard input the spec's input_fd or
// /dev/null, standard output to /dev/null, standard error this process's own,
// line_fd as its descriptor 3 when given (>= 0), in a process group of its
// own (not a session), sent SIGTERM when this process dies, every signal it
// is given at its default. The descriptors stay open here. *pid is the
// child's id; on failure -1, and the failed call (pipe2, fork, chdir or
// execve) and its cause.
HostError host_start_apart(const HostChildSpec& spec, int line_fd, int* pid /* OUT */);

// A child of this process that has ended, whichever: its pid and exit code
// (128 + signal when a signal ended it); false when none has.
bool host_reap_any_child(int* pid /* OUT */, int* exit_code /* OUT */, bool* signalled /* OUT */);

// Sends SIGTERM (SIGKILL when kill_it) to the process group the child leads.
void host_signal_group(int pid, bool kill_it);

// Output of the child: waits at most max_milliseconds for some. Returns the number
// of bytes read (> 0), 0 when nothing came in time, -1 at end of file (every
// writer, the child and anything it started, has closed the pipe).
long host_child_read(HostChild& child, uint8_t* buffer, size_t size, int max_milliseconds);

// True once the child has ended. The child is left a zombie, so that its process
// group id stays its own until host_child_reap.
bool host_child_has_ended(HostChild& child);

// Waits at most max_milliseconds for the child to end (returns at once when it
// has). For a child that closed its output but still runs.
void host_child_wait_for_end(HostChild& child, int max_milliseconds);
// Waits up to max_milliseconds until one of the children has ended; returns
// its index, or -1 when none has.
int host_wait_for_any_child(const std::vector<HostChild*>& children, int max_milliseconds);

// Ends the child with SIGKILL, and with it every process of its group when it
// leads one.
void host_child_kill(HostChild& child);

// Makes this process the reaper of every orphan among its descendants
// (PR_SET_CHILD_SUBREAPER): a program that a child started and that left the
// child's process group (setsid) is then still found, as a child of this
// process, once its parent has ended. Call once, before the first child.
void host_become_subreaper();

// With host_become_subreaper: ends (SIGKILL) and reaps every child of this
// process other than the running child itself, and what joins them as
// their parents end, until none is left. Does nothing otherwise.
void host_end_orphans(const HostChild& running);

// Kills what is left of the child's group (when it leads one), waits for the
// child, ends the orphans it left (host_end_orphans) and closes the pipe. Returns the exit status (0-255), or
// 128 + the signal number for a child ended by a signal.
int host_child_reap(HostChild& child);

// Opens a file for a child's standard input or output, close-on-exec. Returns 0
// and the descriptor, or the errno.
int host_open_input(const std::string& path, int* fd /* OUT */);
int host_open_output(const std::string& path, bool append, int* fd /* OUT */);
void host_close_redirection(int fd);

// The value of one of this process's environment variables (the machine's
// SGT_* settings among them); nullptr when it is not set.
const char* host_setting(const char* name);
// This process's environment as "NAME=value" entries.
std::vector<std::string> host_environment();
// Sets (or, with an empty value, removes) one variable of this process's
// environment, which every child started afterwards inherits.
void host_set_environment(const std::string& name, const std::string& value);
