"""Callers on today's lines: SGT_COM1=fd:N,utf8,telnet for siftgate and
sgtcheck. The caller is Debian's telnet client on a pty, connected to a TCP
socket whose accepted end the program gets as its line; the pty's far side
is an ANSI terminal (pyte) that answers the cursor-position probe. The screen
must arrive the same in UTF-8 and in code page 437, an FFh byte must come
through the telnet channel as one FFh, and the probe must read the answer
through telnet's negotiation."""

import codecs
import os
import select
import shutil
import socket
import subprocess
import threading
import time
import tty
import unittest

import pyte

from sgt_harness import SIFTGATE, Board, make_archive, node_record
from sgtcheck_board import SGTCHECK, validate

TELNET = shutil.which("telnet")
FIRST_NAME = b"J\xffN"  # FFh is telnet's command byte (and CP437's no-break space)


class _Screen(pyte.Screen):
    def __init__(self, answer):
        super().__init__(80, 25)
        self._answer = answer

    def write_process_input(self, data):
        self._answer(data)


class TelnetCaller:
    """telnet 127.0.0.1 PORT on a pty; what reaches its terminal is decoded
    in the given encoding and drawn by pyte."""

    def __init__(self, encoding):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.master, slave = os.openpty()
        tty.setraw(self.master)
        self.received = bytearray()
        self.screen = _Screen(lambda data: os.write(self.master, data.encode("ascii")))
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)()
        self.client = subprocess.Popen([TELNET, "127.0.0.1", str(self.listener.getsockname()[1])],
                                       stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        self.listener.settimeout(10)
        self.line, _ = self.listener.accept()
        self.done = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while not self.done:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.received += data
            self.stream.feed(self.decoder.decode(data))

    def hang_up(self):
        self.line.close()
        try:
            self.client.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.client.kill()
        time.sleep(0.2)
        self.done = True
        self.reader.join(timeout=5)
        os.close(self.master)
        self.listener.close()

    def text(self):
        return "\n".join(self.screen.display)


@unittest.skipUnless(TELNET, "telnet is not installed")
class TelnetCallers(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(SIFTGATE):
            self.skipTest("siftgate is not built")
        self.board = Board()
        self.addCleanup(self.board.cleanup)
        self.board.write_config()
        work = os.path.join(self.board.root, "src")
        os.makedirs(work)
        make_archive("zip", self.board.host(r"C:\UP\DEMO.ZIP"), {"README.TXT": b"Hello\r\n"}, work)
        self.board.write_updesc("DEMO.ZIP", "A demo")
        # A caller whose terminal is not known to do ANSI: the probe asks it.
        record = bytearray(node_record(first_name="JXN", full_name="JOHN PUBLIC", ansi=0))
        record[25:28] = FIRST_NAME
        self.board.write(r"C:\PCB\pcboard.sys", bytes(record))

    def call(self, options, encoding, program="siftgate"):
        self.board.write(r"C:\UP\DEMO.ZIP", self.board.read(r"C:\UP\DEMO.ZIP"))
        caller = TelnetCaller(encoding)
        try:
            fd = caller.line.fileno()
            env = self.board.environment(SGT_COM1="fd:%d,%s" % (fd, options))
            if program == "siftgate":
                args = [SIFTGATE, "SGT.CFG", r"C:\UP\DEMO.ZIP", "TEST", r"C:\PCB\UPDESC"]
            else:
                env["SGT_COM1"] = "fd:%d,%s" % (fd, options)
                args = [SGTCHECK, "--config", self.board.host(r"C:\PCB\SGT.CFG"), "--caller",
                        "J\u00a0N Public", "--json", "-", self.board.host(r"C:\UP\DEMO.ZIP")]
            result = subprocess.run(args, cwd=self.board.host(r"C:\PCB"), env=env, pass_fds=(fd,),
                                    capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
            self.assertEqual(0, result.returncode, result.stderr)
        finally:
            caller.hang_up()
        return caller, result

    def assert_ansi_screen(self, caller):
        text = caller.text()
        # The probe was answered through telnet: the name stands in the file
        # field of the framed screen, not on a "Testing:" line.
        self.assertNotIn("Testing: ", text)
        self.assertIn("DEMO.ZIP", caller.screen.display[7])
        self.assertIn("┌──", text)

    def test_the_screen_in_utf8_and_in_code_page_437(self):
        cp437, _ = self.call("telnet", "cp437")
        utf8, _ = self.call("utf8,telnet", "utf-8")
        for caller in (cp437, utf8):
            self.assert_ansi_screen(caller)
        self.assertEqual(cp437.screen.display, utf8.screen.display)
        bytes(utf8.received).decode("utf-8")  # all of it well-formed
        self.assertNotIn(b"\xc4\xc4", utf8.received)  # CP437's line, sent raw
        self.assertIn("──".encode("utf-8"), utf8.received)
        self.assertIn(b"\xc4\xc4", cp437.received)

    def test_an_ffh_byte_survives_the_telnet_channel(self):
        caller, _ = self.call("telnet", "cp437")
        # The success message thanks the caller by a first name holding FFh:
        # doubled on the line, one FFh again on the caller's terminal.
        self.assertIn(b"Thanks " + FIRST_NAME, bytes(caller.received))
        self.assertNotIn(b"\xff\xff", bytes(caller.received))
        utf8, _ = self.call("utf8,telnet", "utf-8")
        self.assertIn("Thanks J\u00a0N".encode("utf-8"), bytes(utf8.received))

    def test_without_the_telnet_option_the_probe_goes_unanswered(self):
        # The same client left in its line mode holds the terminal's answer
        # back until a line end: the caller is taken as one without ANSI.
        caller, _ = self.call("utf8", "utf-8")
        self.assertIn("Testing: DEMO.ZIP", caller.text())

    def test_sgtcheck_hands_the_line_to_the_pass(self):
        caller, result = self.call("utf8,telnet", "utf-8", program="sgtcheck")
        verdict = validate(self, result.stdout.decode())
        self.assertEqual("passed", verdict["verdict"])
        self.assert_ansi_screen(caller)
        self.assertIn("Thanks J\u00a0N".encode("utf-8"), bytes(caller.received))


if __name__ == "__main__":
    unittest.main()
