#!/usr/bin/python3
"""Records what a fixed set of passes leaves behind, one file per pass, so
that a change meant to alter nothing can be shown to alter nothing: run it
before and after, then compare the two directories byte for byte.

    tests/e2e/record_outcomes.py OUT_DIR      # with the build to be recorded
    diff -r BEFORE_DIR AFTER_DIR

Each pass is one ending kind (passed, damaged, infected, not allowed, too
old, converted, GIF, TeleDisk, unpack limits, stopped, refused command line
and configuration, missing upload), through siftgate and through sgtcheck.
A record holds the exit status, standard output and error, the screen dump,
the tones, every file the board holds afterwards (its bytes, or for a large
one its size and SHA-256), the JSON verdict and the SGT_LOG line. What
differs from run to run by nature (the board's temporary root, seconds, wall
times, inode numbers) is replaced by a fixed word."""

import hashlib
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from sgt_harness import SIFTGATE, make_archive  # noqa: E402
from sgtcheck_board import EICAR, SGTCHECK, CheckBoard  # noqa: E402
from test_gif import picture  # noqa: E402

FILES = {"README.TXT": b"Read me.\r\n", "FILE_ID.DIZ": b"A demo of the year\r\n"}
OLD = {"README.TXT": (1985, 3, 4)}
SCAN = r"Z:\SCAN.EXE"


def nested_path(depth, name="EICAR.COM"):
    return "".join("D%d/" % level for level in range(1, depth + 1)) + name


def normalise(text, board):
    text = text.replace(board.root.encode(), b"<ROOT>")
    text = re.sub(rb'("seconds": )[0-9.]+', rb"\1<S>", text)
    text = re.sub(rb"seconds=[0-9.]+", b"seconds=<S>", text)
    text = re.sub(rb"time=[0-9T:-]+", b"time=<T>", text)
    text = re.sub(rb'("(time|device|inode|held_at|when)": ?)[0-9"TZ:.-]+', rb"\1<N>", text)
    text = re.sub(rb"SGTWORK/S[0-9A-F]{7}", b"SGTWORK/S<RUN>", text)
    text = re.sub(rb"\b[0-9]+ bytes free", b"<N> bytes free", text)
    # The report of an infected upload opens with the time of the find.
    text = re.sub(rb"\b[0-9]{2}:[0-9]{2} \(([0-9]{2}/[0-9]{2}/[0-9]{2})\)", rb"<HH:MM> (\1)", text)
    # sgtcheck's alias for a long name is made from its process number.
    text = re.sub(rb"\bS[0-9A-F]{7}\.", b"S<ALIAS>.", text)
    return text


def tree(board):
    out = []
    for directory, dirs, files in sorted(os.walk(board.root)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, board.root)
            if relative in ("screen.txt", "tones.txt", "verdict.json", "log.txt") or relative.startswith(
                    ("scratch", "db")):
                continue
            with open(path, "rb") as f:
                data = normalise(f.read(), board)
            if name.upper().endswith(".ARJ"):
                # An archive made by the pass carries the time it was made.
                data = b"an ARJ archive of %d bytes" % len(data)
            elif len(data) > 65536:
                data = b"%d bytes sha256 %s" % (len(data), hashlib.sha256(data).hexdigest().encode())
            out.append(b"== " + relative.encode() + b"\n" + data + b"\n")
    return b"".join(out)


def read_or_nothing(path):
    if not os.path.exists(path):
        return b"(none)"
    with open(path, "rb") as f:
        return f.read()


def record(out_dir, name, board, done):
    parts = [
        b"## exit %d\n" % done.returncode,
        b"## stdout\n" + done.stdout,
        b"## stderr\n" + done.stderr,
        b"## screen\n" + read_or_nothing(board.dump_path),
        b"## tones\n" + read_or_nothing(board.tone_path),
        b"## verdict\n" + read_or_nothing(os.path.join(board.root, "verdict.json")),
        b"## log\n" + read_or_nothing(os.path.join(board.root, "log.txt")),
        b"## files\n" + tree(board),
    ]
    with open(os.path.join(out_dir, name + ".txt"), "wb") as f:
        f.write(normalise(b"\n".join(parts), board))


def env_for(board):
    return {"SGT_VERDICT": os.path.join(board.root, "verdict.json"), "SGT_LOG": os.path.join(board.root, "log.txt"),
            "SGT_CLAMAV_DB": board.database, "SGT_CLAMD_CONF": os.path.join(board.root, "no-clamd.conf")}


CACHE = os.environ.get("SGT_RECORD_CACHE", "/tmp/sgt-record-cache")


def cached_zip(name, files, dates=None):
    """The bytes of a zip archive, made once and kept in CACHE: an archiver
    stamps the times it was made at, and both recordings must see the same
    bytes."""
    key = hashlib.sha256(repr((name, sorted(files.items()), dates)).encode()).hexdigest()[:16]
    kept = os.path.join(CACHE, key + ".zip")
    if not os.path.exists(kept):
        os.makedirs(CACHE, exist_ok=True)
        work = os.path.join(CACHE, "src-" + key)
        os.makedirs(work, exist_ok=True)
        make_archive("zip", kept + ".new", files, work, dates)
        os.rename(kept + ".new", kept)
    with open(kept, "rb") as f:
        return f.read()


def zip_upload(board, name, files, dates=None):
    return board.write("C:\\UP\\" + name, cached_zip(name, files, dates))


def siftgate_case(out_dir, name, upload, config=None, mode="UPLOAD", prepare=None, args=None):
    board = CheckBoard()
    try:
        board.write_config(**(config or {}))
        board.write_updesc(upload, "An upload")
        if prepare:
            prepare(board)
        if args is not None:
            done = board.run(*args, env=env_for(board))
        else:
            done = board.siftgate("C:\\UP\\" + upload, mode=mode, env=env_for(board))
        record(out_dir, name, board, done)
    finally:
        board.cleanup()


def sgtcheck_case(out_dir, name, make, config=None, options=()):
    board = CheckBoard()
    try:
        board.configure(**(config or {}))
        upload = make(board)
        json_path = os.path.join(board.root, "verdict.json")
        done = board.sgtcheck(upload, "--json", json_path, *options,
                              env={"SGT_LOG": os.path.join(board.root, "log.txt")})
        record(out_dir, name, board, done)
    finally:
        board.cleanup()


def stopped_case(out_dir):
    import subprocess
    board = CheckBoard()
    try:
        board.write_config()
        board.write_updesc("BIG.ZIP", "An upload")
        zip_upload(board, "BIG.ZIP", {"BIG.DAT": bytes(400 * 1024 * 1024)})
        for f in (board.dump_path, board.tone_path):
            if os.path.exists(f):
                os.unlink(f)
        tester = subprocess.Popen([SIFTGATE, "SGT.CFG", r"C:\UP\BIG.ZIP", "UPLOAD", r"C:\PCB\UPDESC", "/L"],
                                  cwd=board.host(r"C:\PCB"), env=board.environment(**env_for(board)),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        scratch = board.host(r"C:\SGTWORK")
        deadline = time.time() + 60
        while time.time() < deadline and not any(
                os.path.getsize(os.path.join(d, f)) > 1024 * 1024 for d, _, fs in os.walk(scratch) for f in fs):
            time.sleep(0.02)
        tester.send_signal(signal.SIGTERM)
        out, err = tester.communicate(timeout=60)
        done = subprocess.CompletedProcess(tester.args, tester.returncode, out, err)
        # The child window shows however far the extraction got: the screen is left out.
        os.unlink(board.dump_path)
        record(out_dir, "siftgate_stopped", board, done)
    finally:
        board.cleanup()


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for f in os.listdir(out_dir):
        os.unlink(os.path.join(out_dir, f))

    def put(name, data):
        return lambda board: board.write("C:\\UP\\" + name, data)

    def zipped(name, files, dates=None):
        return lambda board: zip_upload(board, name, files, dates)

    eicar = {"README.TXT": b"x", "EICAR.COM": EICAR}
    siftgate_case(out_dir, "siftgate_passed", "DEMO.ZIP", prepare=zipped("DEMO.ZIP", FILES))
    siftgate_case(out_dir, "siftgate_passed_test_mode", "DEMO.ZIP", mode="TEST", prepare=zipped("DEMO.ZIP", FILES))
    siftgate_case(out_dir, "siftgate_plain_passed", "NOTE.TXT", prepare=put("NOTE.TXT", b"a note\r\n"))
    siftgate_case(out_dir, "siftgate_damaged", "BAD.ZIP", prepare=put("BAD.ZIP", b"PK\x03\x04" + bytes(60)))
    siftgate_case(out_dir, "siftgate_infected", "EVIL.ZIP", config={"scanner_path": SCAN},
                  prepare=zipped("EVIL.ZIP", eicar))
    siftgate_case(out_dir, "siftgate_clean_scanned", "DEMO.ZIP", config={"scanner_path": SCAN},
                  prepare=zipped("DEMO.ZIP", FILES))
    siftgate_case(out_dir, "siftgate_missing_scanner", "DEMO.ZIP", config={"scanner_path": r"C:\NO\SCAN.EXE"},
                  prepare=zipped("DEMO.ZIP", FILES))
    siftgate_case(out_dir, "siftgate_not_allowed", "DEMO.ZIP", config={"accept_zip": "N", "accept_other": "N"},
                  prepare=zipped("DEMO.ZIP", FILES))
    siftgate_case(out_dir, "siftgate_too_old", "OLD.ZIP", config={"oldest_date": "199301", "overage_percent": "0"},
                  prepare=zipped("OLD.ZIP", FILES, OLD))
    siftgate_case(out_dir, "siftgate_converted", "DEMO.ZIP", config={"convert_format": "ARJ"},
                  prepare=zipped("DEMO.ZIP", FILES))
    siftgate_case(out_dir, "siftgate_gif_passed", "PIC.GIF", prepare=put("PIC.GIF", picture(640, 480, 0xF7)))
    siftgate_case(out_dir, "siftgate_gif_resolution", "PIC.GIF", config={"min_gif_resolution": "640x480x16"},
                  prepare=put("PIC.GIF", picture(320, 200, 0xF7)))
    siftgate_case(out_dir, "siftgate_gif_damaged", "PIC.GIF", prepare=put("PIC.GIF", b"GIF89a" + bytes(5)))
    siftgate_case(out_dir, "siftgate_teledisk", "DISK.TD0", config={"tdcheck_path": r"Z:\TDCHECK.EXE"},
                  prepare=put("DISK.TD0", b"TD\x00" + bytes(100)))
    siftgate_case(out_dir, "siftgate_unpack_limits", "DEEP.ZIP",
                  prepare=zipped("DEEP.ZIP", {nested_path(40): b"deep", "README.TXT": b"top"}))
    siftgate_case(out_dir, "siftgate_config_refused", "DEMO.ZIP", prepare=lambda b: (
        zip_upload(b, "DEMO.ZIP", FILES), b.write(r"C:\PCB\SGT.CFG", "only\r\nthree\r\nlines\r\n")))
    siftgate_case(out_dir, "siftgate_usage", "DEMO.ZIP", args=["X", r"C:\UP\DEMO.ZIP", "UPLOAD"])
    siftgate_case(out_dir, "siftgate_missing", "NOTHERE.ZIP")
    siftgate_case(out_dir, "siftgate_work_directory", "DEMO.ZIP", config={"work_dir": r"C:\NO\SUCH\WORK"},
                  prepare=zipped("DEMO.ZIP", FILES))
    stopped_case(out_dir)

    def check_zip(name, files, dates=None):
        def make(board):
            path = os.path.join(board.up, name)
            with open(path, "wb") as f:
                f.write(cached_zip(name, files, dates))
            return path
        return make

    def check_file(name, data):
        def make(board):
            path = os.path.join(board.up, name)
            with open(path, "wb") as f:
                f.write(data)
            return path
        return make

    sgtcheck_case(out_dir, "sgtcheck_passed", check_zip("Demo Upload.zip", FILES))
    sgtcheck_case(out_dir, "sgtcheck_damaged", check_file("bad.zip", b"PK\x03\x04" + bytes(60)))
    sgtcheck_case(out_dir, "sgtcheck_infected", check_zip("evil.zip", eicar), config={"scanner_path": SCAN})
    sgtcheck_case(out_dir, "sgtcheck_not_allowed", check_zip("demo.zip", FILES),
                  config={"accept_zip": "N", "accept_other": "N"})
    sgtcheck_case(out_dir, "sgtcheck_missing_scanner", check_zip("demo.zip", FILES),
                  config={"scanner_path": r"C:\NO\SCAN.EXE"})
    sgtcheck_case(out_dir, "sgtcheck_converted", check_zip("demo.zip", FILES), config={"convert_format": "ARJ"})
    sgtcheck_case(out_dir, "sgtcheck_gif_resolution", check_file("small.gif", picture(320, 200, 0xF7)),
                  config={"min_gif_resolution": "640x480x16"})
    sgtcheck_case(out_dir, "sgtcheck_config_refused", check_zip("demo.zip", FILES),
                  config={"node_dir": r"C:\PCB"}, options=("--config", "/nonexistent/SGT.CFG"))
    sgtcheck_case(out_dir, "sgtcheck_usage", check_zip("demo.zip", FILES), options=("--no-such-option",))
    sgtcheck_case(out_dir, "sgtcheck_synchronet", check_zip("demo.zip", FILES), options=("--board", "synchronet"))
    print("recorded %d passes in %s" % (len(os.listdir(out_dir)), out_dir))


if __name__ == "__main__":
    main()
