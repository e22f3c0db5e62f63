"""The caller terminal helper itself: what the program's side of the pty sees."""

import errno
import os
import select
import time
import unittest

from caller_terminal import CallerTerminal


def open_line(caller):
    """The program's side: the slave, opened by path as SGT_COM1 would be."""
    return os.open(caller.env()["SGT_COM1"], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)


def read_within(fd, seconds):
    """Everything readable on fd within the time; b"" when nothing came."""
    deadline = time.monotonic() + seconds
    data = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.02)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError as e:
                if e.errno == errno.EIO:
                    return data
                raise
            if not chunk:
                return data
            data += chunk
    return data


class CallerTerminalTest(unittest.TestCase):
    def test_code_page_437_and_ansi_reach_the_screen(self):
        with CallerTerminal() as caller:
            line = open_line(caller)
            try:
                os.write(line, b"\x1b[2J\x1b[3;5H\xc9\xcd\xbb\x1b[1;33;44mDEMO.ZIP\x1b[0m\r\n")
                self.assertTrue(caller.wait_for_text("DEMO.ZIP"))
                self.assertEqual(caller.display()[2][4:15], "╔═╗DEMO.ZIP")
                cell = caller.cell(3, 8)
                self.assertEqual((cell.data, cell.fg, cell.bg, cell.bold), ("D", "brown", "blue", True))
                self.assertEqual(caller.cursor(), (4, 1))
            finally:
                os.close(line)

    def test_cursor_report_answered_or_not(self):
        for answering, expected in ((True, b"\x1b[7;12R"), (False, b"")):
            with self.subTest(answering=answering), CallerTerminal(answer_cursor_report=answering) as caller:
                line = open_line(caller)
                try:
                    os.write(line, b"\x1b[7;12H\x1b[6n")
                    self.assertEqual(read_within(line, 0.5 if answering else 0.3), expected)
                finally:
                    os.close(line)

    def test_typed_bytes_arrive_untranslated(self):
        with CallerTerminal() as caller:
            line = open_line(caller)
            try:
                caller.type(b"\r\n\x03\x11\x13\xff")
                self.assertEqual(read_within(line, 0.3), b"\r\n\x03\x11\x13\xff")
            finally:
                os.close(line)

    def test_hang_up_ends_the_line(self):
        caller = CallerTerminal()
        line = open_line(caller)
        try:
            caller.hang_up()
            self.assertTrue(caller.hung_up)
            self.assertEqual(read_within(line, 0.3), b"")
            with self.assertRaises(OSError):
                os.write(line, b"x")
        finally:
            os.close(line)
            caller.close()


if __name__ == "__main__":
    unittest.main()
