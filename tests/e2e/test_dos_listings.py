"""What the board inside Debian's real dosbox sees the moment SIFTGATE.COM
ends. DOSBox keeps its own listing of each mounted directory a DOS program has
looked at and misses what the host changed there since; the board lists its
directories before the pass (as PCBoard does), then looks with IF EXIST and
DIR at the result files, the upload, its place in holding and a converted
name: each look sees exactly what the host holds, on every ending of a pass,
without a line added to PCBTEST.BAT. The same holds when SIFTGATE.COM ends
without a pass (no bridge, a bridge gone silent)."""

import os
import subprocess
import time
import unittest

from sgt_harness import make_archive
from stage_board import EICAR, clamd_config, eicar_database, require_clamav
from test_dos_bridge import NASM, DosBridgeCase, crlf

DIRECTORIES = ("PCB", "UP", "HOLD", "VIRUS")


class WhatTheBoardSees(DosBridgeCase):

    def looks(self, board, upload, names):
        """PCBTEST.BAT as the sysop writes it (one line), called by a board
        batch that lists every directory first and afterwards records each
        IF EXIST of NAMES (DOS paths) and each directory's DIR /B."""
        board.write(r"C:\PCB\PCBTEST.BAT", crlf(["@echo off", r"C:\BIN\SIFTGATE SGT.CFG %1 %2 %3 /L"]))
        lines = ["@echo off"]
        for directory in DIRECTORIES:
            lines.append(r"dir /b C:\%s > C:\OUT\BEFORE.%s" % (directory, directory[:3]))
        lines.append(r"call C:\PCB\PCBTEST.BAT %s UPLOAD C:\PCB\UPDESC" % upload)
        for name in names:
            lines.append(r"if exist %s echo %s >> C:\OUT\EXIST.TXT" % (name, name))
        for directory in DIRECTORIES:
            lines.append(r"dir /b C:\%s > C:\OUT\AFTER.%s" % (directory, directory[:3]))
        os.makedirs(board.host(r"C:\OUT"), exist_ok=True)
        board.write(r"C:\OUT\LOOK.BAT", crlf(lines))
        return [r"cd \PCB", r"call C:\OUT\LOOK.BAT"]

    def assert_sees_the_host(self, board, names, log=lambda: ""):
        seen = board.read(r"C:\OUT\EXIST.TXT").decode().split() if board.exists(r"C:\OUT\EXIST.TXT") else []
        self.assertEqual(sorted(seen), sorted(n for n in names if board.exists(n)), log())
        for directory in DIRECTORIES:
            listed = board.read(r"C:\OUT\AFTER." + directory[:3]).decode("cp437").split()
            # DOSBox shows SiftGate's records of held uploads (.siftgate) by
            # its short name, as it shows any host name that is no 8.3 name.
            host = sorted("SIFTGA~1" if name == ".siftgate" else name.upper()
                          for name in os.listdir(board.host("C:\\" + directory)))
            self.assertEqual(sorted(listed), host, directory)

    def earlier_pass(self, board):
        # An earlier pass left its result file, and the listing shows it.
        board.write(r"C:\PCB\PCBFAIL.TXT", b" \r\n")

    def outcome(self, name, data, config, env=None, board_name="board"):
        board = self.board(board_name)
        board.write_config(**config)
        board.write_updesc(name, "What the caller typed")
        board.write("C:\\UP\\" + name, data)
        self.earlier_pass(board)
        log = self.start_bridge(board, env)
        stem = name.split(".")[0]
        names = [r"C:\PCB\PCBPASS.TXT", r"C:\PCB\PCBFAIL.TXT", r"C:\PCB\REJECTS.TXT"]
        for directory in ("UP", "HOLD", "VIRUS"):
            for extension in ("ZIP", "ARJ", "TXT"):
                names.append("C:\\%s\\%s.%s" % (directory, stem, extension))
        self.run_dosbox(board, self.looks(board, "C:\\UP\\" + name, names))
        self.assertEqual(self.requests_left(board), [], log())
        self.assert_sees_the_host(board, names, log)
        return board

    def zip_data(self, name, files):
        path = make_archive("zip", os.path.join(self.scratch, name), files,
                            os.path.join(self.scratch, "src-" + name))
        with open(path, "rb") as f:
            return f.read()

    def test_every_ending_is_seen_as_the_host_holds_it(self):
        good = self.zip_data("GOOD.ZIP", {"README.TXT": b"Read me.\r\n", "DATA.BIN": bytes(range(256)) * 8})
        damaged = bytearray(good)
        for i in range(60, 90):
            damaged[i] ^= 0x5A
        arj = os.path.join(self.scratch, "GOOD.ARJ")
        make_archive("arj", arj, {"README.TXT": b"Read me.\r\n"}, os.path.join(self.scratch, "src-arj"))
        with open(arj, "rb") as f:
            arj = f.read()
        cases = [
            ("pass", "GOOD.ZIP", good, {}, ["PCBPASS.TXT"], r"C:\UP\GOOD.ZIP"),
            ("damaged", "GOOD.ZIP", bytes(damaged), {}, ["PCBFAIL.TXT"], r"C:\HOLD\GOOD.ZIP"),
            ("not allowed", "GOOD.TXT", b"plain text\r\n", {"accept_other": "N"}, ["PCBPASS.TXT"],
             r"C:\HOLD\GOOD.TXT"),
            ("converted to a new name", "GOOD.ARJ", arj, {"convert_format": "ZIP"}, ["PCBPASS.TXT"],
             r"C:\UP\GOOD.ZIP"),
        ]
        for what, name, data, config, result, place in cases:
            with self.subTest(what):
                board = self.outcome(name, data, config, board_name=what.replace(" ", "-"))
                self.assertEqual(board.result_files(), result)
                self.assertTrue(board.exists(place), place)

    def test_an_infected_upload_is_seen_in_the_virus_directory(self):
        require_clamav(self)
        database = eicar_database(os.path.join(self.scratch, "db"))
        no_clamd = clamd_config(os.path.join(self.scratch, "clamd.conf"),
                                os.path.join(self.scratch, "nobody.sock"), database)
        data = self.zip_data("GOOD.ZIP", {"EICAR.COM": EICAR, "README.TXT": b"Nothing here.\r\n"})
        board = self.outcome("GOOD.ZIP", data, {"scanner_path": r"Z:\SCAN.EXE"},
                             env={"SGT_CLAMAV_DB": database, "SGT_CLAMD_CONF": no_clamd})
        self.assertEqual(board.result_files(), ["PCBPASS.TXT"])
        self.assertTrue(board.exists(r"C:\VIRUS\GOOD.ZIP"))
        self.assertTrue(board.exists(r"C:\PCB\REJECTS.TXT"))

    def test_only_dosboxs_own_rescan_is_run(self):
        """COMSPEC names drive C:, where another program called RESCAN.COM
        lies: it is never run, and DOSBox's own on Z: still is."""
        board = self.board()
        board.write_config()
        board.write_updesc("GOOD.TXT", "Plain")
        board.write(r"C:\UP\GOOD.TXT", b"plain text\r\n")
        source = os.path.join(self.scratch, "rescan.asm")
        with open(source, "w") as f:
            f.write("org 100h\nmov ah, 3Ch\nxor cx, cx\nmov dx, name\nint 21h\n"
                    "mov ax, 4C00h\nint 21h\nname db 'C:\\OUT\\RAN.TXT', 0\n")
        subprocess.run([NASM, "-f", "bin", source, "-o", board.host(r"C:\RESCAN.COM")], check=True)
        self.start_bridge(board)
        names = [r"C:\PCB\PCBPASS.TXT", r"C:\PCB\PCBFAIL.TXT", r"C:\UP\GOOD.TXT"]
        self.run_dosbox(board, [r"set COMSPEC=C:\COMMAND.COM"] +
                        self.looks(board, r"C:\UP\GOOD.TXT", names))
        self.assertEqual(board.result_files(), ["PCBPASS.TXT"])
        self.assertFalse(board.exists(r"C:\OUT\RAN.TXT"))
        self.assert_sees_the_host(board, names)

    def test_without_a_bridge_the_fail_file_is_seen(self):
        board = self.board()
        board.write_config()
        board.write(r"C:\UP\GOOD.ZIP", b"PK\x03\x04 not tested")
        board.write(r"C:\PCB\PCBPASS.TXT", b" \r\n")
        names = [r"C:\PCB\PCBPASS.TXT", r"C:\PCB\PCBFAIL.TXT", r"C:\UP\GOOD.ZIP"]
        self.run_dosbox(board, self.looks(board, r"C:\UP\GOOD.ZIP", names))
        self.assertEqual(board.result_files(), ["PCBFAIL.TXT"])
        self.assert_sees_the_host(board, names)


if __name__ == "__main__":
    unittest.main()
