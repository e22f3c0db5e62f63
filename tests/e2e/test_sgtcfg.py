"""SGTCFG in tmux at 80 x 25: the introduction, both pages, editing with the
checks and their boxes, F1 help, F2, Esc, the save prompt and SGT.CFG as
written; keys in the encodings of xterm, tmux/screen and the Linux console;
the terminal given back after exit and signals; the too-small terminal."""

import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import fcntl
import time
import unittest

import sgt_harness
import test_mirror

SGTCFG = os.path.join(sgt_harness.BIN_DIR, "sgtcfg")
HELP_FILE = os.path.join(sgt_harness.BIN_DIR, "SGTCFG.HLP")

ESC = "\x1b"


class Tmux(test_mirror.Tmux):
    """The mirror tests' tmux driver, at any size, with the pane's state."""

    def __init__(self, command, env, width=80, height=25):
        self.socket = "sgt-cfg-%d-%d" % (os.getpid(), next(Tmux.sessions))
        self.run("new-session", "-d", "-s", "m", "-x", str(width), "-y", str(height),
                 "-e", "LANG=C.UTF-8", command, env=env)
        self.run("set-option", "-t", "m", "remain-on-exit", "on")

    def value(self, name):
        return self.run("display", "-p", "-t", "m", "#{%s}" % name).strip()

    def cursor(self):
        return (int(self.value("cursor_y")), int(self.value("cursor_x")))

    def text(self, text):
        self.run("send-keys", "-t", "m", "-l", text)

    def raw(self, data):
        """Bytes as a terminal sends them, unchanged by tmux's key names."""
        self.run("send-keys", "-t", "m", "-H", *["%02x" % b for b in data.encode("latin-1")])


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
@unittest.skipUnless(os.path.exists(SGTCFG), "sgtcfg is not built")
class SgtcfgCase(unittest.TestCase):
    def setUp(self):
        self.board = sgt_harness.Board()
        self.addCleanup(self.board.cleanup)
        self.config = self.board.host(r"C:\PCB\SGT.CFG")

    def start(self, args="", env=None, wrapper=None, help_file=True, width=80, height=25):
        if help_file:
            shutil.copy(HELP_FILE, self.board.host(r"C:\PCB\SGTCFG.HLP"))
        environment = {k: v for k, v in os.environ.items() if not k.startswith("SGT_")}
        environment.update(self.board.environment(**(env or {})))
        settings = " ".join("%s='%s'" % (k, v) for k, v in sorted(environment.items())
                            if k.startswith("SGT_"))
        command = "cd '%s' && env %s %s %s" % (self.board.host(r"C:\PCB"), settings, SGTCFG, args)
        if wrapper:
            command = wrapper % command
        self.tmux = Tmux(command, environment, width, height)
        self.addCleanup(self.tmux.close)

    def row(self, n):
        return self.tmux.screen()[n - 1]

    def wait_row(self, n, text, what=None, column=None):
        # The pane's rows come without their trailing blanks.
        text = text.rstrip()

        def found():
            line = self.row(n)
            return line[column - 1:].startswith(text) if column else text in line
        self.tmux.wait_for(found, what or "%r in row %d" % (text, n))

    def wait_text(self, text):
        """Text anywhere: after the program the last screen is printed where
        the shell's cursor was."""
        self.tmux.wait_for(lambda: any(text in r for r in self.tmux.screen()), repr(text))

    def past_intro(self):
        self.wait_row(16, "Press a Key...", "the introduction", column=33)
        self.tmux.keys("Enter")
        self.wait_row(2, "Page 1 of 2", "page 1")

    def value(self, row, width=31):
        return self.row(row)[46:46 + width].rstrip()

    def on_row(self, row):
        self.tmux.wait_for(lambda: self.tmux.cursor()[0] == row - 1, "the cursor on row %d" % row)

    def saved_lines(self):
        with open(self.config, "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\r\n"))
        lines = data.split(b"\r\n")[:-1]
        self.assertEqual(len(lines), 35)
        self.assertNotIn(b"\n", b"".join(lines))
        return [line.decode("cp437") for line in lines]

    def leave_and_answer(self, answer):
        self.tmux.keys("Escape")
        self.wait_row(12, "(S)ave the Configuration, (C)ontinue Editing or (A)bort (S/c/a)? S",
                      "the save prompt", column=7)
        self.tmux.keys(answer)


class FormTest(SgtcfgCase):
    def test_introduction_pages_editing_and_the_file_written(self):
        self.start()
        self.wait_row(8, "   This configuration utility is designed to assist you in easily configuring")
        self.wait_row(13, "   experience with DOS.")
        self.wait_row(2, "SGTCFG ", "the banner")
        self.past_intro()
        self.assertIn("SIFTGATE CONFIGURATION", self.row(1))
        self.assertEqual(self.row(3)[3:45], "SysOp's Name                             :")
        self.on_row(3)
        self.tmux.text("john q. sysop")
        self.tmux.keys("Enter")
        self.on_row(4)
        # A directory of four characters is refused with the box, the field again.
        self.tmux.text("c:\\a")
        self.tmux.keys("Enter")
        self.wait_row(10, " The WORK Directory (C:\\A) MUST be at least 5 characters in length! ")
        self.wait_row(12, " The WORK directory name MUST be in the format 'C:\\WORKDIR' ")
        self.wait_row(15, "Press a Key...", column=33)
        self.tmux.keys("Space")
        self.wait_row(2, "Page 1 of 2")
        self.tmux.keys("M-c")
        self.tmux.text("c:\\pcb\\nodes\\")
        self.tmux.keys("Enter")
        self.on_row(5)
        self.assertEqual(self.value(4), "C:\\PCB\\NODES")
        self.assertTrue(os.path.isdir(os.path.join(self.board.c, "PCB", "NODES")))
        for text in ("c:\\sgtwork", "c:\\hold", "c:\\virus", "z:"):
            self.tmux.text(text)
            self.tmux.keys("Enter")
        self.on_row(9)
        self.assertEqual(self.value(8), "Z:\\")
        self.tmux.text("y")  # one character: stored, and on to the next field
        self.on_row(10)
        # A scanner that is not there: the warning box, the name kept.
        self.tmux.keys("Down", "Down", "Down", "Down", "Down", "Down", "Down")
        self.on_row(17)
        self.tmux.text("c:\\scan\\scan.exe")
        self.tmux.keys("Enter")
        self.wait_row(10, " Warning!  'C:\\SCAN\\SCAN.EXE' not located! ")
        self.tmux.keys("Space")
        self.on_row(18)
        self.tmux.keys("F2")
        self.wait_row(2, "Page 2 of 2")
        self.on_row(3)
        self.tmux.text("c:\\pcb\\ad.txt")
        self.tmux.keys("Enter", "Down", "Down", "Down", "Down")
        self.on_row(11)
        self.tmux.text("none")  # the fourth letter fills the field and moves on
        self.on_row(14)  # "Convert files other than" is passed by
        self.assertEqual(self.value(12), "N")
        self.leave_and_answer("Enter")
        self.wait_text("Configuration saved to")
        self.tmux.wait_for(lambda: self.tmux.value("pane_dead") == "1", "the program to end")
        lines = self.saved_lines()
        self.assertEqual(lines[32], "JOHN Q. SYSOP")
        self.assertEqual(lines[0], "C:\\PCB\\NODES")
        self.assertEqual(lines[1:5], ["C:\\SGTWORK", "C:\\HOLD", "C:\\VIRUS", "Z:\\"])
        self.assertEqual(lines[5], "Y")
        self.assertEqual(lines[15], "C:\\SCAN\\SCAN.EXE")
        self.assertEqual(lines[20], "C:\\PCB\\AD.TXT")
        self.assertEqual(lines[27], "NONE")
        self.assertEqual(lines[28], "N")
        self.assertEqual((lines[10], lines[12], lines[31]), (" ", " ", "000"))
        self.assertEqual(lines[22], "")
        for d in ("SGTWORK", "HOLD", "VIRUS"):
            self.assertTrue(os.path.isdir(os.path.join(self.board.c, d)))
        self.assertEqual(sorted(os.listdir(self.board.host(r"C:\PCB"))), ["NODES", "SGT.CFG", "SGTCFG.HLP"])

    def test_values_read_pass_through_and_line_23_is_kept(self):
        lines = sgt_harness.config_lines(sysop_name="sysop name   ", scan_options="/nomem",
                                         reject_listing="c:\\pcb\\rejects.lst")
        lines[10] = "spare text"
        lines[31] = "123"
        self.board.write_config(lines=lines)
        self.start()
        self.past_intro()
        self.assertEqual(self.value(3), "SYSOP NAME")
        self.assertEqual(self.value(4), "C:\\PCB")
        self.tmux.keys("Enter")
        self.on_row(4)
        self.leave_and_answer("s")
        self.wait_text("Configuration saved to")
        saved = self.saved_lines()
        self.assertEqual(saved[32], "SYSOP NAME")  # entered and left: upper case
        self.assertEqual(saved[16], "/nomem")      # never visited: as read
        self.assertEqual(saved[22], "c:\\pcb\\rejects.lst")
        self.assertEqual((saved[10], saved[31]), (" ", "000"))
        self.assertEqual(saved[0], "C:\\PCB")

    def test_continue_and_abort_at_the_save_prompt(self):
        self.board.write_config()
        with open(self.config, "rb") as f:
            before = f.read()
        self.start()
        self.past_intro()
        self.tmux.keys("F2")
        self.wait_row(2, "Page 2 of 2")
        self.tmux.text("c:\\changed")
        self.leave_and_answer("c")
        self.wait_row(2, "Page 2 of 2", "page 2 again")
        self.on_row(3)
        self.assertEqual(self.value(3), "C:\\CHANGED")  # Esc keeps what was typed
        self.leave_and_answer("F5")      # function keys do nothing at the prompt
        time.sleep(0.2)
        self.assertIn("(S)ave the Configuration", self.row(12))
        self.tmux.keys("a")
        self.wait_text("Configuration NOT saved")
        self.tmux.wait_for(lambda: self.tmux.value("pane_dead") == "1", "the program to end")
        with open(self.config, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_f1_help_and_the_refused_resolution_brings_its_help(self):
        self.start()
        self.past_intro()
        self.tmux.keys("F1")
        self.wait_row(3, "SIFTGATE CONFIGURATION HELP", "the help header")
        self.wait_row(11, " SysOp's Name", "item 1's section", column=3)
        self.wait_row(24, "Press a Key", column=35)
        self.tmux.keys("x")
        self.wait_row(2, "Page 1 of 2")
        self.on_row(3)
        self.tmux.text("ab")  # editing goes on in the same field
        self.tmux.keys("F2")
        self.wait_row(2, "Page 2 of 2")
        self.tmux.keys("Up")  # from the first field to the last
        self.on_row(19)
        self.tmux.text("640x480")
        self.tmux.keys("Escape")  # refused whatever the key: three tones and help
        self.wait_row(11, " Minimum GIF Resolution Allowed", "item 35's section", column=3)
        self.tmux.keys("Space")
        self.on_row(19)
        self.tmux.keys("M-c")
        self.tmux.text("640x480x256")
        self.tmux.keys("Enter")
        self.on_row(3)
        self.leave_and_answer("Enter")
        self.wait_text("Configuration saved to")
        saved = self.saved_lines()
        self.assertEqual(saved[34], "640x480x256")
        self.assertEqual(saved[32], "AB")
        with open(self.board.tone_path) as f:
            tones = f.read().split("\n")
        self.assertIn("450 3", tones)
        self.assertIn("80 2", tones)

    def test_help_beside_the_program_through_the_drive_table(self):
        self.board.drives["D"] = sgt_harness.BIN_DIR
        self.start(help_file=False)
        self.past_intro()
        self.tmux.keys("F1")
        self.wait_row(11, " SysOp's Name", "the help beside the program", column=3)

    def test_help_on_drive_z_when_no_drive_reaches_the_program(self):
        # The board's table (C: alone) does not reach build/bin: the editor
        # counts as one of the system's programs on Z:, which holds a copy.
        self.assertNotIn(sgt_harness.BIN_DIR, self.board.drives.values())
        self.start(help_file=False)
        self.past_intro()
        self.tmux.keys("F1")
        self.wait_row(11, " SysOp's Name", "the help on drive Z:", column=3)

    def test_no_help_file_rings_the_bell_once_and_f1_goes_on(self):
        # A drive Z: of its own without SGTCFG.HLP, so that no place has one.
        empty_z = self.board.host(r"C:\EMPTYZ")
        os.makedirs(empty_z)
        self.board.drives["Z"] = empty_z
        self.start(help_file=False)
        self.past_intro()
        self.tmux.text("a")
        self.tmux.keys("F1")
        self.tmux.text("b")
        self.tmux.wait_for(lambda: self.value(3) == "AB", "editing to go on after F1")
        with open(self.board.tone_path) as f:
            self.assertEqual(f.read().split("\n")[:-1], ["896 9"])  # the BIOS bell

    def test_monochrome_and_colour_schemes(self):
        self.start(env={"SGT_VIDEO": "mono"})
        self.past_intro()
        self.assertEqual(self.row(1)[27:53], "┤ SIFTGATE CONFIGURATION ├")
        self.tmux.keys("F2")
        self.wait_row(1, "┤ PCBSGT - CONFIGURATION ├")
        self.assertIn("(See help):", self.row(19))
        # Reverse video for the title, no colours.
        first = self.tmux.screen(escapes=True)[0]
        self.assertIn("\x1b[7m", first)
        self.assertNotIn("46m", first)
        self.tmux.close()
        self.start()
        self.past_intro()
        self.assertEqual(self.row(1)[28:53], " SIFTGATE CONFIGURATION ▄")
        self.assertIn("46m", self.tmux.screen(escapes=True)[0])  # cyan behind the title

    def test_a_read_only_configuration_is_reported_and_kept(self):
        self.board.write_config()
        os.chmod(self.config, 0o444)
        with open(self.config, "rb") as f:
            before = f.read()
        self.start()
        self.past_intro()
        self.tmux.text("x")
        self.leave_and_answer("Enter")
        self.wait_row(10, " Unable to save C:\\PCB\\SGT.CFG! ")
        self.wait_row(12, "read-only")
        self.wait_row(14, "The old file is unchanged.")
        self.tmux.keys("Space")
        self.wait_row(12, "(S)ave the Configuration", "the save prompt again")
        self.tmux.keys("a")
        self.wait_text("Configuration NOT saved")
        with open(self.config, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(sorted(os.listdir(self.board.host(r"C:\PCB"))), ["SGT.CFG", "SGTCFG.HLP"])


@unittest.skipUnless(shutil.which("setpriv") and os.geteuid() == 0, "needs root to run as another user")
class ReadOnlyDirectoryTest(SgtcfgCase):
    def test_a_read_only_directory_is_reported_and_the_file_kept(self):
        # Root writes anywhere; the editor runs as nobody in a directory it may
        # read but not write.
        self.board.write_config()
        with open(self.config, "rb") as f:
            before = f.read()
        os.chmod(self.board.root, 0o755)
        shutil.copy(HELP_FILE, self.board.host(r"C:\PCB\SGTCFG.HLP"))
        for d, _, files in os.walk(self.board.root):
            os.chmod(d, 0o755)
            for name in files:
                os.chmod(os.path.join(d, name), 0o666)
        os.chmod(self.board.host(r"C:\PCB"), 0o555)
        self.addCleanup(os.chmod, self.board.host(r"C:\PCB"), 0o755)
        # A checkout under a private home (/root) cannot be reached by nobody.
        reach = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                "test", "-x", SGTCFG])
        if reach.returncode != 0:
            self.skipTest("user nobody cannot run %s from here" % SGTCFG)
        self.start(help_file=False, wrapper="setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \"%s\"")
        self.past_intro()
        self.tmux.text("x")
        self.leave_and_answer("Enter")
        self.wait_row(10, " Unable to save C:\\PCB\\SGT.CFG! ")
        self.tmux.keys("Space")
        self.wait_row(12, "(S)ave the Configuration")
        self.tmux.keys("a")
        self.wait_text("Configuration NOT saved")
        with open(self.config, "rb") as f:
            self.assertEqual(f.read(), before)


# Key encodings by terminal: what xterm, tmux and screen (TERM=screen), and
# the Linux console send for each key.
# The keys all three send alike: F5-F12, the editing block, Shift+Tab.
SHARED_KEYS = {"F6": ESC + "[17~", "F7": ESC + "[18~", "F8": ESC + "[19~", "F9": ESC + "[20~",
               "F10": ESC + "[21~", "F11": ESC + "[23~", "F12": ESC + "[24~",
               "Ins": ESC + "[2~", "Del": ESC + "[3~", "PgUp": ESC + "[5~", "PgDn": ESC + "[6~",
               "ShiftTab": ESC + "[Z"}
ENCODINGS = {
    "xterm": dict(SHARED_KEYS, F1=ESC + "OP", F2=ESC + "OQ", F3=ESC + "OR", F4=ESC + "OS",
                  F5=ESC + "[15~", Up=ESC + "[A", Down=ESC + "[B", Right=ESC + "[C", Left=ESC + "[D",
                  Home=ESC + "[H", End=ESC + "[F", AltC=ESC + "c", AltR=ESC + "r"),
    "tmux-screen": dict(SHARED_KEYS, F1=ESC + "OP", F2=ESC + "OQ", F3=ESC + "OR", F4=ESC + "OS",
                        F5=ESC + "[15~", Up=ESC + "OA", Down=ESC + "OB", Right=ESC + "OC",
                        Left=ESC + "OD", Home=ESC + "[1~", End=ESC + "[4~", AltC=ESC + "C",
                        AltR=ESC + "R"),
    "linux-console": dict(SHARED_KEYS, F1=ESC + "[[A", F2=ESC + "[[B", F3=ESC + "[[C", F4=ESC + "[[D",
                          F5=ESC + "[[E", Up=ESC + "[A", Down=ESC + "[B", Right=ESC + "[C",
                          Left=ESC + "[D", Home=ESC + "[1~", End=ESC + "[4~", AltC=ESC + "c",
                          AltR=ESC + "r"),
}


class KeysTest(SgtcfgCase):
    def keys_of(self, terminal):
        codes = ENCODINGS[terminal]
        self.board.write_config(sysop_name="")  # valid directories: every field can be left
        self.start()
        self.past_intro()
        self.on_row(3)
        send = self.tmux.raw
        k = codes
        # Editing keys on the name field: ABC, Home, Del -> BC, End, D -> BCD,
        # Left Left, Ins, X -> BXCD, Ins, Right, Y -> BXCY.
        for step in ["abc", k["Home"], k["Del"], k["End"], "d", k["Left"], k["Left"], k["Ins"], "x",
                     k["Ins"], k["Right"], "y"]:
            send(step)
        send(k["Down"])
        self.on_row(4)
        self.assertEqual(self.value(3), "BXCY")
        send(k["Up"])
        self.on_row(3)
        send(k["AltC"])
        send("q")
        send(k["AltR"])  # the value the field was entered with
        send(k["PgDn"])
        self.on_row(4)
        self.assertEqual(self.value(3), "BXCY")
        send(k["ShiftTab"])
        self.on_row(3)
        send(k["AltC"])
        send("\t")
        self.on_row(4)
        self.assertEqual(self.value(3), "")
        send(k["PgUp"])
        self.on_row(3)
        send(k["PgUp"])  # from the first field to the last
        self.on_row(22)
        # F3 to F12 end the field like Enter: one field on each, wrapping round.
        expected = 22
        for name in ["F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"]:
            send(k[name])
            expected = 3 if expected == 22 else expected + 1
            self.on_row(expected)
        send(k["F2"])
        self.wait_row(2, "Page 2 of 2")
        send(k["F1"])
        self.wait_row(3, "SIFTGATE CONFIGURATION HELP")
        send(" ")
        self.wait_row(2, "Page 2 of 2")
        send(ESC)  # Esc alone: the save prompt
        self.wait_row(12, "(S)ave the Configuration", column=7)
        send("a")
        self.wait_text("Configuration NOT saved")

    def test_xterm_keys(self):
        self.keys_of("xterm")

    def test_tmux_and_screen_keys(self):
        self.keys_of("tmux-screen")

    def test_linux_console_keys(self):
        self.keys_of("linux-console")

    def test_an_escape_sequence_is_never_taken_for_esc(self):
        self.board.write_config()
        self.start()
        self.past_intro()
        self.on_row(3)
        for _ in range(20):
            self.tmux.raw(ESC + "[B" + ESC + "[A")
        time.sleep(0.3)
        self.assertIn("Page 1 of 2", self.row(2))
        self.assertEqual(self.tmux.cursor()[0], 2)


class TerminalTest(SgtcfgCase):
    def wrapped(self):
        # The shell keeps the pane after the editor ends, to report the
        # terminal's state as the editor left it.
        out = os.path.join(self.board.root, "stty")
        return ("sh -c 'stty -g > %s.before; %%s; stty -g > %s.after; printf \"BACK\\\\n\"; sleep 60'"
                % (out, out)), out

    def check_given_back(self, out):
        self.tmux.wait_for(lambda: any("BACK" in r for r in self.tmux.screen()), "the shell again")
        with open(out + ".before") as f, open(out + ".after") as g:
            self.assertEqual(f.read(), g.read())  # raw mode off, modes as they were
        self.assertEqual(self.tmux.value("alternate_on"), "0")
        self.assertEqual(self.tmux.value("cursor_flag"), "1")
        line = [r for r in self.tmux.screen(escapes=True) if "BACK" in r][0]
        self.assertEqual(line.split("BACK")[0].replace("\x1b[0m", "").replace("\x1b[39m", "")
                         .replace("\x1b[49m", "").replace("\x1b[m", ""), "")

    def editor_pid(self):
        shell = self.tmux.value("pane_pid")
        for _ in range(100):
            children = subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", shell],
                                      capture_output=True, text=True).stdout.split("\n")
            for line in children:
                if "sgtcfg" in line:
                    return int(line.split()[0])
            time.sleep(0.05)
        raise AssertionError("no sgtcfg under the shell")

    def test_normal_exit_gives_the_terminal_back(self):
        wrapper, out = self.wrapped()
        self.start(wrapper=wrapper)
        self.past_intro()
        self.leave_and_answer("a")
        self.check_given_back(out)
        # The exit box stays readable on the ordinary screen.
        self.assertTrue(any("Configuration NOT saved" in r for r in self.tmux.screen()))

    def test_signals_give_the_terminal_back(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig):
                wrapper, out = self.wrapped()
                self.start(wrapper=wrapper)
                self.past_intro()
                self.tmux.keys("F1")
                self.wait_row(3, "SIFTGATE CONFIGURATION HELP")
                os.kill(self.editor_pid(), sig)
                self.check_given_back(out)
                self.tmux.close()

    def test_a_terminal_made_small_asks_for_room_and_is_redrawn_when_large_again(self):
        self.start()
        self.past_intro()
        self.tmux.text("abc")
        self.tmux.run("resize-window", "-t", "m", "-x", "60", "-y", "20")
        self.wait_text("The terminal is too small: 80 x 25 needed.")
        self.tmux.run("resize-window", "-t", "m", "-x", "80", "-y", "25")
        self.wait_row(2, "Page 1 of 2", "the page drawn again")
        self.assertEqual(self.value(3), "ABC")
        self.assertFalse(any("too small" in r for r in self.tmux.screen()))
        self.on_row(3)

    def test_a_small_terminal_gets_a_message(self):
        wrapper, out = self.wrapped()
        self.start(wrapper=wrapper.replace("; stty -g", "; echo CODE=$?; stty -g"), width=70, height=20)
        self.tmux.wait_for(lambda: any("BACK" in r for r in self.tmux.screen()), "the shell again")
        text = "\n".join(self.tmux.screen())
        self.assertIn("70 columns and 20 rows", text)
        self.assertIn("at least 80 columns and 25 rows", text)
        self.assertIn("CODE=1", text)
        self.assertFalse(os.path.exists(self.config))


@unittest.skipUnless(os.path.exists(SGTCFG), "sgtcfg is not built")
class CommandLineTest(unittest.TestCase):
    def test_help_and_version_touch_nothing(self):
        with tempfile.TemporaryDirectory(prefix="sgt-cfg-") as d:
            for option in ("--help", "--version"):
                result = subprocess.run([SGTCFG, option], cwd=d, capture_output=True, text=True,
                                        timeout=30, env={"PATH": os.environ.get("PATH", "")})
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith("sgtcfg (SiftGate) "), result.stdout)
                self.assertEqual(os.listdir(d), [])
            self.assertIn("Usage: sgtcfg [CONFIG]", result.stdout if option == "--help" else
                          subprocess.run([SGTCFG, "--help"], capture_output=True, text=True).stdout)

    def test_no_keyboard_gets_a_message(self):
        with tempfile.TemporaryDirectory(prefix="sgt-cfg-") as d:
            result = subprocess.run([SGTCFG], cwd=d, capture_output=True, text=True, timeout=30,
                                    stdin=subprocess.DEVNULL, env={"SGT_DRIVES": "C=" + d})
            self.assertEqual(result.returncode, 1)
            self.assertIn("no keyboard", result.stderr)


@unittest.skipUnless(os.path.exists(SGTCFG), "sgtcfg is not built")
class RedrawCostTest(unittest.TestCase):
    def test_a_typed_character_sends_few_bytes(self):
        """One key press changes one cell and the cursor: the terminal gets
        those, not the screen."""
        with tempfile.TemporaryDirectory(prefix="sgt-cfg-") as d:
            pid, fd = pty.fork()
            if pid == 0:
                os.chdir(d)
                os.execve(SGTCFG, [SGTCFG], {"SGT_DRIVES": "C=" + d, "SGT_TIMER": "fast",
                                            "LANG": "C.UTF-8"})
            try:
                fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

                def drain(quiet=0.4):
                    data = b""
                    while True:
                        ready, _, _ = select.select([fd], [], [], quiet)
                        if not ready:
                            return data
                        try:
                            chunk = os.read(fd, 65536)
                        except OSError:
                            return data
                        if not chunk:
                            return data
                        data += chunk

                drain(1.0)
                os.write(fd, b"\r")       # past the introduction
                self.assertIn("Page 1 of 2".encode(), drain())
                os.write(fd, b"j")
                sent = drain()
                self.assertIn(b"J", sent)
                self.assertLess(len(sent), 64, sent)
            finally:
                os.kill(pid, signal.SIGTERM)
                os.waitpid(pid, 0)
                os.close(fd)


if __name__ == "__main__":
    unittest.main()
