"""sgtcheck --db: a passed upload whose members a file of a sweep's database
already holds (packed by another packer, beside another board's
advertisement) is held as its duplicate; one that is no duplicate joins the
database, so that the next upload with its members is found."""

import os

from sgtcheck_board import CheckCase, SGTCHECK

README = b"The same program, packed twice\r\n"


class DuplicatesAsked(CheckCase):
    def test_a_repacked_upload_is_held_as_the_duplicate_of_what_the_database_knows(self):
        board = self.board
        board.configure(ad_file=r"C:\PCB\BBSAD.TXT")
        base = os.path.join(board.root, "files")
        os.makedirs(base)
        original = board.archive("zip", "ORIGINAL.ZIP", {"README.TXT": README}, base)
        db = os.path.join(board.root, "sweep.db")
        done = board.run("--sweep", "--config", board.config, "--db", db, base, program=SGTCHECK)
        self.assertEqual(done.returncode, 0, done.stderr)

        repacked = board.archive("arj", "Repacked One.arj", {"README.TXT": README, "BBSAD.TXT": b"Call us!\r\n"})
        status, verdict, stderr = self.check(repacked, "--db", db)
        self.assertEqual((5, "rejected", "duplicate"), (status, verdict["verdict"], verdict["reason"]))
        self.assertIn("is a duplicate of " + original, stderr)
        self.assertEqual(os.path.join(board.host(r"C:\HOLD"), "Repacked One.arj"), verdict["path"])
        self.assertIn(b"is a duplicate of", board.read(r"C:\PCB\REJECTS.TXT"))
        self.assertEqual([], os.listdir(board.up))

        # Something new passes and is known from then on; without --db
        # nothing is asked.
        fresh = board.archive("zip", "FRESH.ZIP", {"NEW.TXT": b"never seen\r\n"})
        status, verdict, _ = self.check(fresh, "--db", db)
        self.assertEqual((0, "passed"), (status, verdict["verdict"]))
        again = board.archive("lzh", "AGAIN.LZH", {"NEW.TXT": b"never seen\r\n"})
        status, verdict, stderr = self.check(again)
        self.assertEqual(0, status, stderr)
        status, verdict, stderr = self.check(verdict["path"], "--db", db)
        self.assertEqual((5, "duplicate"), (status, verdict["reason"]))
        self.assertIn("is a duplicate of " + os.path.join(board.up, "FRESH.ZIP"), stderr)

    def test_a_database_that_cannot_be_opened_leaves_the_pass_as_it_was(self):
        upload = self.board.archive("zip", "PLAIN.ZIP", {"README.TXT": README})
        status, verdict, stderr = self.check(upload, "--db", os.path.join(self.board.root, "nowhere", "x.db"))
        self.assertEqual((0, "passed"), (status, verdict["verdict"]))
        self.assertIn("was not looked up for duplicates", stderr)


if __name__ == "__main__":
    import unittest
    unittest.main()
