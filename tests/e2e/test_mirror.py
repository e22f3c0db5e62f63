"""The host terminal mirror in tmux: the terminal shows what video memory
holds (code page 437 as UTF-8, colours, the hardware cursor), terminal keys
arrive as PC key codes, and the terminal is given back at exit, with the
screen dump written."""

import itertools
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import sgt_harness

DEMO = os.path.join(sgt_harness.BIN_DIR, "common_tests")


class Tmux:
    # One server per session: a server that kill-server has just been told to
    # stop may still hold its socket and refuse the next test's new session.
    sessions = itertools.count()

    def __init__(self, command, env):
        self.socket = "sgt-mirror-%d-%d" % (os.getpid(), next(Tmux.sessions))
        self.run("new-session", "-d", "-s", "m", "-x", "80", "-y", "25", "-e", "LANG=C.UTF-8", command,
                 env=env)
        self.run("set-option", "-t", "m", "remain-on-exit", "on")

    def run(self, *args, env=None):
        return subprocess.run(["tmux", "-L", self.socket, *args], env=env, check=True,
                              capture_output=True, text=True).stdout

    def screen(self, escapes=False):
        return self.run("capture-pane", "-p", "-t", "m", *(["-e"] if escapes else [])).split("\n")

    def cursor(self):
        return tuple(int(v) for v in self.run("display", "-p", "-t", "m",
                                              "#{cursor_y} #{cursor_x} #{cursor_flag}").split())

    def keys(self, *keys):
        self.run("send-keys", "-t", "m", *keys)

    def wait_for(self, predicate, what, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, "\n".join(self.screen())))

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
@unittest.skipUnless(os.path.exists(DEMO), "the test programs are not built")
class MirrorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sgt-mirror-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.dump = os.path.join(self.dir, "screen.txt")

    def start(self, settings="", wait=True):
        env = dict(os.environ)
        for name in list(env):
            if name.startswith("SGT_"):
                del env[name]
        command = "env SGT_SCREEN_DUMP=%s %s %s --gtest_also_run_disabled_tests --gtest_filter='MirrorDemo.*'" % (
            self.dump, settings, DEMO)
        self.tmux = Tmux(command, env)
        self.addCleanup(self.tmux.close)
        if wait:
            self.tmux.wait_for(lambda: self.tmux.screen()[0].startswith("Mirror check"), "the mirror")

    def row(self, n):
        return self.tmux.screen()[n - 1]

    def test_terminal_shows_video_memory(self):
        self.start()
        self.assertEqual(self.row(1), "Mirror check")
        self.assertEqual(self.row(3)[4:40], "╔" + "═" * 34 + "╗")
        self.assertEqual(self.row(4)[4], "║")
        self.assertEqual(self.row(5)[6:16], "Çüé ░▒▓ ☺☻")
        self.assertEqual(self.row(7)[4:40], "╚" + "═" * 34 + "╝")
        self.assertEqual(self.row(25)[76:80], "last")
        # Yellow on blue for the title (PC attribute 1Eh).
        first = self.tmux.screen(escapes=True)[0]
        before_title = first[:first.index("Mirror")]
        self.assertIn("93", before_title)
        self.assertIn("44", before_title)
        # The hardware cursor is where the program put it (row 10, column 20).
        self.assertEqual(self.tmux.cursor(), (9, 19, 1))

    def test_terminal_keys_become_pc_key_codes(self):
        self.start()
        for key, code in [("F1", -59), ("F2", -60), ("Up", -72), ("Left", -75), ("NPage", -81),
                          ("BTab", -15), ("M-x", -45), ("F10", -68), ("Delete", -83), ("x", 120),
                          ("Enter", 13), ("Escape", 27)]:
            self.tmux.keys(key)
            expected = "Key %d" % code
            self.tmux.wait_for(lambda: self.row(12).strip() == expected, "%s as %s" % (key, expected))

    def test_console_output_goes_through_the_ansi_console_into_video_memory(self):
        self.start()
        self.tmux.keys("c")
        self.tmux.wait_for(lambda: self.row(15)[2:16] == "Press a Key...", "the console text")
        self.assertEqual(self.tmux.cursor()[:2], (14, 16))
        self.tmux.keys("q")
        self.tmux.wait_for(lambda: os.path.exists(self.dump) and os.path.getsize(self.dump) > 0, "the dump")
        with open(self.dump, encoding="utf-8") as f:
            dump = sgt_harness.ScreenDump(f.read())
        self.assertEqual(dump.text(15, 3, 16), "Press a Key...")
        self.assertEqual(dump.attribute(15, 3), 0x0C)

    def test_hidden_cursor_and_exit_restore_the_terminal_and_dump_the_screen(self):
        self.start()
        self.tmux.keys("h")
        self.tmux.wait_for(lambda: self.tmux.cursor()[2] == 0, "the cursor to hide")
        self.tmux.keys("q")
        self.tmux.wait_for(lambda: os.path.exists(self.dump) and os.path.getsize(self.dump) > 0, "the dump")
        # The alternate screen is left: the mirror's rows are gone again.
        self.tmux.wait_for(lambda: not any("Mirror check" in r for r in self.tmux.screen()),
                           "the terminal to come back")
        with open(self.dump, encoding="utf-8") as f:
            dump = sgt_harness.ScreenDump(f.read())
        self.assertEqual(dump.text(1, 1, 12), "Mirror check")
        self.assertEqual(dump.attribute(1, 1), 0x1E)
        self.assertEqual(dump.text(12, 1, 7), "Key 113")
        self.assertEqual(dump.text(3, 5, 9), "╔════")
        self.assertEqual(dump.attribute(3, 5), 0x4F)
        self.assertEqual(dump.text(25, 77, 80), "last")

    def test_no_mirror_on_a_terminal_that_a_serial_port_uses(self):
        # SGT_COM1=fd:1: the caller's line is this terminal; the local screen
        # reaches only the dump.
        self.start("SGT_COM1=fd:1", wait=False)
        self.tmux.wait_for(lambda: any("MirrorDemo" in r for r in self.tmux.screen()), "the program")
        time.sleep(0.5)
        self.assertFalse(any("Mirror check" in r for r in self.tmux.screen()))
        self.tmux.keys("q")
        self.tmux.wait_for(lambda: os.path.exists(self.dump) and os.path.getsize(self.dump) > 0, "the dump")
        with open(self.dump, encoding="utf-8") as f:
            self.assertEqual(sgt_harness.ScreenDump(f.read()).text(1, 1, 12), "Mirror check")


@unittest.skipUnless(os.path.exists(DEMO), "the test programs are not built")
class PipedKeysTest(unittest.TestCase):
    def test_keys_from_a_pipe_and_no_mirror_without_a_terminal(self):
        with tempfile.TemporaryDirectory(prefix="sgt-keys-") as d:
            dump = os.path.join(d, "screen.txt")
            env = {k: v for k, v in os.environ.items() if not k.startswith("SGT_")}
            env["SGT_SCREEN_DUMP"] = dump
            env["SGT_TIMER"] = "fast"
            result = subprocess.run([DEMO, "--gtest_also_run_disabled_tests", "--gtest_filter=MirrorDemo.*"],
                                    input=b"\x1bOPcq", env=env, capture_output=True, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            # Standard output is no terminal: no mirror, and the console's ANSI
            # text reaches it unchanged.
            self.assertNotIn(b"\x1b[?1049h", result.stdout)
            self.assertIn(b"\x1b[15;3H\x1b[1;31mPress a Key...", result.stdout)
            with open(dump, encoding="utf-8") as f:
                screen = sgt_harness.ScreenDump(f.read())
            self.assertEqual(screen.text(12, 1, 7), "Key 113")
            self.assertEqual(screen.text(1, 1, 12), "Mirror check")


if __name__ == "__main__":
    unittest.main()
