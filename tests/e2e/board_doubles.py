"""Doubles of the boards that run an upload tester, each calling it exactly
as that board does and reading the answer the way that board reads it:

- Synchronet (upload.cpp, xtrn.cpp): writes sbbsfile.nam and sbbsfile.des
  into the node directory without a line end; expands %f (quoted when it
  holds a blank), %F (bare), %s (the path of sbbsfile.des) and %n; runs the
  line through sh -c when it holds a double quote, else splits it at blanks;
  standard input and output /dev/null, standard error to its log; takes a
  child killed by a signal as 0; on any other status deletes the file at
  the path; on 0 reads the first line of each file back (trailing blanks
  cut; an empty description keeps the old one).
- Mystic (bbs_filebase.pas): %3 is the path and name, pasted as it is into
  sh -c; the upload passes when the status equals the pass level; it deletes
  nothing and reads nothing back.
- WWIV (xfer.cpp): %2 the area directory with a trailing slash, %3 the name
  in lower case, pasted into bash -c; the BBS's own standard handles and the
  caller's socket inherited; the status is never read, only whether the
  file is still there.
- Maximus (f_logup.c): a batch called with path, stem, .ext, a directory and
  the task number; only whether the file is still there counts.

Each returns a Published record: the status as the board saw it, the file
the board publishes (None when none), its description line (Synchronet),
and the tester's standard error."""

import os
import shlex
import signal
import socket
import subprocess
import time


class Published:
    def __init__(self, status, path, description, stderr, seen_status=None):
        self.status = status              # what the board took the status to be
        self.path = path                  # the file it publishes, None when none
        self.description = description    # the description it keeps (Synchronet)
        self.stderr = stderr
        self.seen_status = seen_status    # the status the tester really ended with


def _run(argv, env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, kill=None, pass_fds=(),
         shell=None, timeout=300):
    """Runs the tester; kill = (signal, ready()) sends the signal once ready()
    is true. Returns (returncode as Popen gives it, stderr text)."""
    command = [shell, "-c", argv] if shell else argv
    process = subprocess.Popen(command, env=env, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                               pass_fds=pass_fds, start_new_session=True)
    if kill:
        sig, ready = kill
        deadline = time.monotonic() + 60
        while not ready() and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        if process.poll() is None:
            # The whole group, as a shutdown or a sysop's kill of the node
            # does: the shell a board runs the line with, and the tester.
            os.killpg(process.pid, sig)
    try:
        _, err = process.communicate(timeout=timeout)
    finally:
        # What the killed tester left running (its scanner) goes with it.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return process.returncode, err.decode("utf-8", "replace")


def synchronet(command, upload, description, node_dir, env, kill=None):
    """A Testable File Type entry's command line run on an upload."""
    directory, name = os.path.split(upload)
    with open(os.path.join(node_dir, "sbbsfile.nam"), "wb") as f:
        f.write(name.encode("cp437", "replace"))
    des = os.path.join(node_dir, "sbbsfile.des")
    with open(des, "wb") as f:
        f.write(description.encode("cp437", "replace"))

    def value(text, lower):
        return '"%s"' % text if lower and " " in text else text

    line, i = "", 0
    while i < len(command):
        c = command[i]
        if c == "%" and i + 1 < len(command):
            code = command[i + 1]
            i += 2
            if code.lower() == "f":
                line += value(upload, code == "f")
            elif code.lower() == "s":
                line += value(des, code == "s")
            elif code.lower() == "n":
                line += value(node_dir + "/", code == "n")
            elif code == "%":
                line += "%"
            continue
        line += c
        i += 1
    environment = dict(env, SBBSNODE=node_dir + "/", SBBSCTRL=os.path.join(node_dir, "ctrl") + "/",
                       SBBSNNUM="1")
    if '"' in line:
        code, err = _run(line, environment, kill=kill, shell="/bin/sh")
    else:
        code, err = _run(line.split(), environment, kill=kill)
    # WEXITSTATUS of a child ended by a signal is 0.
    status = 0 if code < 0 else code
    if status != 0:
        if os.path.lexists(upload):
            os.unlink(upload)
        return Published(status, None, None, err, code)
    with open(os.path.join(node_dir, "sbbsfile.nam"), "rb") as f:
        new_name = f.read().decode("cp437").split("\n")[0].rstrip()
    with open(des, "rb") as f:
        new_description = f.read().decode("cp437").split("\n")[0].rstrip()
    path = os.path.join(directory, new_name)
    return Published(0, path if os.path.isfile(path) else None, new_description or description, err, code)


def mystic(command, upload, env, pass_level=0, kill=None):
    """The system-wide test command line run on an upload."""
    line = command.replace("%3", upload).replace("%0", "1").replace("%1", "1").replace("%2", "38400")
    code, err = _run(line, env, kill=kill, shell="/bin/sh")
    passed = code == pass_level
    return Published(code, upload if passed and os.path.isfile(upload) else None, None, err, code)


def _present(directory, name):
    """The file WWIV finds for the name (it looks without regard to case)."""
    for entry in os.listdir(directory):
        if entry.lower() == name.lower() and os.path.isfile(os.path.join(directory, entry)):
            return os.path.join(directory, entry)
    return None


def wwiv(command, upload, env, kill=None, on_screen=None):
    """UPLOAD_CMD run on an upload; the caller's socket is inherited."""
    directory, name = os.path.split(upload)
    line = command.replace("%1", "/bbs/temp/chain.txt").replace("%2", directory + "/") \
        .replace("%3", name.lower()).replace("%4", "1").replace("%N", "1")
    caller, board_side = socket.socketpair()
    try:
        code, err = _run(line, env, stdin=on_screen if on_screen is not None else subprocess.DEVNULL,
                         stdout=on_screen if on_screen is not None else subprocess.DEVNULL,
                         kill=kill, pass_fds=(board_side.fileno(),), shell="/bin/bash")
    finally:
        caller.close()
        board_side.close()
    return Published(code, _present(directory, name), None, err, code)


def maximus(batch, upload, env, kill=None, task=1):
    """The Upload Check Virus batch run on an upload."""
    directory, name = os.path.split(upload)
    stem, extension = os.path.splitext(name)
    misc = os.path.join(directory, "..", "misc")
    code, err = _run([batch, directory + "/", stem, extension, misc, str(task)], env, kill=kill)
    return Published(code, upload if os.path.isfile(upload) else None, None, err, code)


def recipe_words(line):
    """The words of a recipe line as a shell reads them (for the checks of
    its length and quoting)."""
    return shlex.split(line)
