"""The caller's serial line under SIFTGATE: an inherited socket as the line, a
caller that floods or drops the line, and ports that cannot be opened."""

import os
import socket
import subprocess
import threading
import time
import unittest

from caller_terminal import CallerTerminal
from sgt_harness import SIFTGATE, BoardTestCase, node_record, start_siftgate


class SerialLineTest(BoardTestCase):
    UPLOAD = r"C:\UP\NOTES.TXT"

    def setUp(self):
        super().setUp()
        self.board.write(self.UPLOAD, b"Plain text upload\r\n")
        self.board.write_updesc("NOTES.TXT", "Some notes")
        self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(colour="Y", ansi=1))

    def finish(self, process, timeout=300):
        _, stderr = process.communicate(timeout=timeout)
        self.assertEqual(process.returncode, 0, stderr)
        self.assertEqual(len(self.board.result_files()), 1, self.board.result_files())

    def start_on_socket(self, line):
        """SIFTGATE with COM1 on an inherited socket (SGT_COM1=fd:N)."""
        env = self.board.environment(SGT_COM1="fd:%d" % line.fileno())
        return subprocess.Popen(
            [SIFTGATE, "SGT.CFG", self.UPLOAD, "UPLOAD", r"C:\PCB\UPDESC"],
            cwd=self.board.host(r"C:\PCB"), env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, pass_fds=[line.fileno()])

    def test_a_socket_carries_the_screen(self):
        self.board.write_config()
        ours, theirs = socket.socketpair()
        with ours:
            process = self.start_on_socket(theirs)
            theirs.close()
            received = bytearray()
            ours.settimeout(60)
            while True:
                chunk = ours.recv(65536)
                if not chunk:
                    break
                received += chunk
            self.finish(process)
        self.assertIn(b"SiftGate v4.50", received)
        self.assertIn(b"NOTES.TXT", received)

    def test_socket_shut_mid_pass(self):
        self.board.write_config()
        ours, theirs = socket.socketpair()
        process = self.start_on_socket(theirs)
        theirs.close()
        ours.settimeout(60)
        received = bytearray()
        while b"NOTES.TXT" not in received:
            chunk = ours.recv(4096)
            self.assertTrue(chunk, "the line closed before the file name came")
            received += chunk
        ours.shutdown(socket.SHUT_RDWR)
        ours.close()
        self.finish(process, timeout=120)
        self.assertIn("NOTES.TXT", self.board.screen().text(8, 10, 21))

    def test_flooding_caller_does_not_hold_up_the_pass(self):
        self.board.write_config()
        with CallerTerminal() as caller:
            stop = threading.Event()

            def flood():
                while not stop.is_set():
                    caller.type(b"\x1b[A" + b"x" * 4093)
                    time.sleep(0.001)

            flooder = threading.Thread(target=flood, daemon=True)
            flooder.start()
            start = time.monotonic()
            process = start_siftgate(self.board, self.UPLOAD, env=caller.env())
            try:
                self.finish(process, timeout=120)
            finally:
                stop.set()
                flooder.join(timeout=10)
            self.assertLess(time.monotonic() - start, 60)
            self.assertTrue(caller.wait_for_text("NOTES.TXT"))

    def test_ports_that_cannot_open_send_nothing(self):
        cases = (
            ("COM2 not mapped", {"com_port": "2"}, {}),
            ("base address 0", {}, {"port_base": "0", "port_irq": "4"}),
            ("COM3 without an IRQ", {"com_port": "3"}, {}),
            ("IRQ 9", {}, {"port_irq": "9"}),
            ("IRQ 8", {}, {"port_irq": "8"}),
            ("no UART at the base", {}, {"port_base": "&H2F8", "port_irq": "3"}),
        )
        for name, record, config in cases:
            with self.subTest(name), CallerTerminal() as caller:
                self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(colour="Y", ansi=1, **record))
                self.board.write_config(**config)
                process = start_siftgate(self.board, self.UPLOAD, env=caller.env())
                self.finish(process)
                caller.wait_quiet(quiet=0.3)
                self.assertEqual(caller.received_bytes(), b"")
                self.assertIn("NOTES.TXT", self.board.screen().text(8, 10, 21))


if __name__ == "__main__":
    unittest.main()
