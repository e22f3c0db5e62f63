"""What a caller on the serial line sees of the status screen: a pass with a
caller's terminal (pyte, 80 x 25, code page 437) on a pty as COM1, and
pcboard.sys saying what the terminal can do."""

import unittest

from caller_terminal import CallerTerminal
from sgt_harness import BoardTestCase, make_archive, node_record, require_tool, start_siftgate

CHARACTER_MAP = [
    "                              █┌────────────────┐█                              ",
    "                               │ SiftGate v4.50 │                               ",
    " ┌────────────────────────────█└────────────────┘█────────────────────────────┐ ",
    " │ ┌───────────────────────┐ ┌──────────────────────────────────────────────┐ │ ",
    " │ │ ┌──────────────────┐  │ │ ┌──────────────────────────────────────────┐ │ │ ",
    " │ │ │     FILENAME     │  │ │ │              TEST FUNCTION               │ │ │ ",
    " │ │ └──────────────────┘  │ │ └──────────────────────────────────────────┘ │ │ ",
    " │ │                       │ │                                              │ │ ",
    " │ └───────────────────────┘ └──────────────────────────────────────────────┘ │ ",
    " │ ┌────────────────────────────────────────────────────────────────────────┐ │ ",
    " │ │ ┌────────────────────────────────────────────────────────────────────┐ │ │ ",
    " │ │ │                               STATUS                               │ │ │ ",
    " │ │ └────────────────────────────────────────────────────────────────────┘ │ │ ",
    " │ │                                                                        │ │ ",
    " │ └────────────────────────────────────────────────────────────────────────┘ │ ",
    " └────────────────────────────────────────────────────────────────────────────┘ ",
    " " * 80,
]

# Letters for characters (W 7Fh, K 70h, B 71h, M 1Dh, Y 1Eh, D 08h); for
# blanks only the background: '.' black, ':' light grey, '#' blue.
COLOUR_MAP = [
    "..............................BMMMMMMMMMMMMMMMMMMB..............................",
    "..............................#M#YYYYYYYY#YYYYY#M#..............................",
    ":WWWWWWWWWWWWWWWWWWWWWWWWWWWWWBMMMMMMMMMMMMMMMMMMBDDKKKKKKKKKKKKKKKKKKKKKKKKKKK:",
    ":W:KKKKKKKKKKKKKKKKKKKKKKKKW:KKKDDDDDDDDDDDDDDDDDDDDKKKKKKKKKKKKKKKKKKKKKKKKW:K:",
    ":W:K:WWWWWWWWWWWWWWWWWWWK::W:K:WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWK:W:K:",
    ":W:K:W:::::BBBBBBBB:::::K::W:K:W::::::::::::::BBBB:BBBBBBBB:::::::::::::::K:W:K:",
    ":W:K:WKKKKKKKKKKKKKKKKKKK::W:K:WKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK:W:K:",
    ":W:K:::::::::::::::::::::::W:K::::::::::::::::::::::::::::::::::::::::::::::W:K:",
    ":W:KWWWWWWWWWWWWWWWWWWWWWWWW:KWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW:K:",
    ":W:KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKW:K:",
    ":W:K:WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWK:W:K:",
    ":W:K:W:::::::::::::::::::::::::::::::BBBBBB:::::::::::::::::::::::::::::::K:W:K:",
    ":W:K:WKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK:W:K:",
    ":W:K::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::W:K:",
    ":W:KWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW:K:",
    ":WKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK:",
    ":" * 80,
]
CHARACTER_ATTRIBUTES = {"W": 0x7F, "K": 0x70, "B": 0x71, "M": 0x1D, "Y": 0x1E, "D": 0x08}
BLANK_BACKGROUNDS = {".": 0x00, ":": 0x70, "#": 0x10}

PYTE_COLOURS = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5,
                "brown": 6, "white": 7}


def monochrome_map():
    """The character map as drawn without colour: the title box sits on the
    outer frame."""
    rows = [list(r) for r in CHARACTER_MAP]
    rows[0][30] = rows[0][49] = " "
    rows[2][30] = rows[2][49] = "─"
    rows[2][31] = rows[2][48] = "┴"
    return ["".join(r) for r in rows]


def in_a_field(row, column):
    """Cells a field text may cover: the file and function fields on row 8,
    the status field on row 14 (long texts run over the frame)."""
    return (row == 8 and 5 <= column <= 79) or (row == 14 and 5 <= column <= 79)


def pc_attribute(cell):
    """A pyte cell's colours as a PC attribute byte."""
    foreground = 7 if cell.fg == "default" else PYTE_COLOURS[cell.fg]
    if cell.bold:
        foreground |= 8
    background = 0 if cell.bg == "default" else PYTE_COLOURS[cell.bg]
    return background << 4 | foreground


def same_colours(test, attribute, expected, is_blank, where):
    if is_blank:
        test.assertEqual(attribute & 0x70, expected & 0x70, where)
    else:
        test.assertEqual(attribute, expected, where)


class CallerScreenTest(BoardTestCase):
    UPLOAD = r"C:\UP\NOTES.TXT"

    def setUp(self):
        super().setUp()
        self.board.write_config()
        self.board.write(self.UPLOAD, b"Plain text upload\r\n")
        self.board.write_updesc("NOTES.TXT", "Some notes")

    def make_zip_upload(self):
        require_tool(self, "zip")
        upload = r"C:\UP\DEMO.ZIP"
        make_archive("zip", self.board.host(upload), {"README.TXT": b"Read me\r\n"},
                     self.board.host(r"C:\UP"))
        self.board.write_updesc("DEMO.ZIP", "A demo")
        return upload

    def run_pass(self, caller, upload=None, hang_up_after=None):
        """One pass with the caller on COM1; hang_up_after: bytes after whose
        arrival the caller drops the line while the pass goes on."""
        process = start_siftgate(self.board, upload or self.UPLOAD, env=caller.env())
        if hang_up_after is not None:
            self.assertTrue(caller.wait_for_received(hang_up_after, timeout=60))
            caller.hang_up()
        _, stderr = process.communicate(timeout=300)
        self.assertEqual(process.returncode, 0, stderr)
        caller.wait_quiet()
        return self.board.screen()

    def assert_caller_matches_local_screen(self, caller, screen, rows=range(1, 18)):
        """Characters equal, and colours equal where they show (a blank's
        foreground does not)."""
        for row in rows:
            self.assertEqual(caller.display()[row - 1], screen.row(row), "row %d" % row)
            for column in range(1, 81):
                cell = caller.cell(row, column)
                same_colours(self, pc_attribute(cell), screen.attribute(row, column),
                             cell.data == " ", "row %d column %d" % (row, column))

    def test_colour_caller_sees_the_framed_screen_cell_for_cell(self):
        upload = self.make_zip_upload()
        self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(colour="Y", ansi=1))
        with CallerTerminal() as caller:
            screen = self.run_pass(caller, upload=upload)
            received = caller.received_bytes()
            for row in range(1, 18):
                for column in range(1, 81):
                    if in_a_field(row, column):
                        continue
                    where = "row %d column %d" % (row, column)
                    cell = caller.cell(row, column)
                    expected_char = CHARACTER_MAP[row - 1][column - 1]
                    letter = COLOUR_MAP[row - 1][column - 1]
                    self.assertEqual(cell.data, expected_char, where)
                    if expected_char == " ":
                        same_colours(self, pc_attribute(cell), BLANK_BACKGROUNDS[letter], True, where)
                    else:
                        self.assertEqual(pc_attribute(cell), CHARACTER_ATTRIBUTES[letter], where)
            self.assertEqual(caller.display()[1][33:47], "SiftGate v4.50")
            # The file name centred over the file field, the function and
            # status texts in theirs, exactly as on the local screen.
            self.assertEqual(caller.display()[7][11:19], "DEMO.ZIP")
            self.assertTrue(caller.display()[7][33:74].strip())
            self.assertTrue(caller.display()[13][8:74].strip())
            self.assert_caller_matches_local_screen(caller, screen)
            self.assertIn(b"\x1b[8;34H", received)
            self.assertNotIn(b"\x1b[6n", received)  # the record said ANSI: no probe

    def test_monochrome_caller_gets_plain_rows_and_one_highlighted_title(self):
        self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(colour="N", ansi=1))
        with CallerTerminal() as caller:
            screen = self.run_pass(caller)
            received = caller.received_bytes()
            expected = monochrome_map()
            for row in range(1, 18):
                for column in range(1, 81):
                    if in_a_field(row, column):
                        continue
                    where = "row %d column %d" % (row, column)
                    cell = caller.cell(row, column)
                    self.assertEqual(cell.data, expected[row - 1][column - 1], where)
                    title = row == 2 and 33 <= column <= 48
                    self.assertEqual(pc_attribute(cell), 0x70 if title else 0x07, where)
                    self.assertEqual(screen.attribute(row, column), 0x70 if title else 0x07, where)
                    self.assertEqual(screen.row(row)[column - 1], expected[row - 1][column - 1], where)
            self.assertIn(b"\x1b[2;33H\x1b[0;30;47m SiftGate v4.50 \x1b[0m\x1b[4H", received)
            # The frame went as plain characters: no row string reached the caller.
            self.assertNotIn(b"\x1b[A\x1b[79C", received)
            self.assertEqual(caller.display()[7][10:19], "NOTES.TXT")
            self.assertEqual(caller.display()[7][33:74], screen.text(8, 34, 74))
            self.assertEqual(caller.display()[13][8:74], screen.text(14, 9, 74))

    def test_without_ansi_in_the_record_the_probe_decides(self):
        self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(colour="Y", ansi=0))
        for answers in (True, False):
            with self.subTest(answers_probe=answers), \
                    CallerTerminal(answer_cursor_report=answers) as caller:
                screen = self.run_pass(caller)
                received = caller.received_bytes()
                self.assertTrue(received.startswith(b"\x1b[6n"), received[:20])
                text = caller.text()
                if answers:
                    self.assertEqual(caller.display()[:3], CHARACTER_MAP[:3])
                    self.assertEqual(caller.display()[7][10:19], "NOTES.TXT")
                    self.assert_caller_matches_local_screen(caller, screen)
                else:
                    # Plain lines, on both screens: no frame, no positioning.
                    self.assertNotIn("┌", text)
                    self.assertNotIn("┌", str(screen))
                    self.assertNotIn(b"\x1b[8;34H", received)
                    self.assertIn(" " * 30 + "Testing: NOTES.TXT", text)
                    self.assertIn("   Function: ", text)
                    self.assertIn("SiftGate v4.50", text)
                    lines = [line for line in screen.rows
                             if line.startswith(("   Function: ", "Last Status: "))]
                    self.assertTrue(lines)
                    for line in lines:
                        self.assertIn(line, caller.display())

    def test_caller_hanging_up_mid_pass(self):
        upload = self.make_zip_upload()
        self.board.write(r"C:\PCB\PCBOARD.SYS", node_record(colour="Y", ansi=1))
        with CallerTerminal() as caller:
            # The caller drops the line once the file name has arrived.
            screen = self.run_pass(caller, upload=upload, hang_up_after=b"DEMO.ZIP")
            self.assertTrue(caller.hung_up)
        self.assertEqual(len(self.board.result_files()), 1, self.board.result_files())
        # The local screen went on showing everything.
        self.assertEqual(screen.row(2), CHARACTER_MAP[1])
        self.assertEqual(screen.text(8, 10, 21).strip(), "DEMO.ZIP")
        self.assertTrue(screen.text(8, 34, 74).strip())
        self.assertTrue(screen.text(14, 9, 74).strip())


if __name__ == "__main__":
    unittest.main()
