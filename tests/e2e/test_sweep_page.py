"""The sweep's HTML page in Debian's headless Chromium (nothing beyond the
page itself is reached): after its own script has run, it shows every
verdict's table, the duplicates grouped, and a hostile name as text; a
screenshot is kept as an artifact."""

import os
import subprocess
import unittest

from sgt_harness import BUILD_DIR, CHROMIUM, headless_chromium, require_tool
from sgtcheck_board import EICAR, SGTCHECK, CheckBoard

ARTIFACTS = os.environ.get("SGT_ARTIFACT_DIR", os.path.join(BUILD_DIR, "Testing", "artifacts"))
README = b"The same program\r\n"
HOSTILE = "<img src=x onerror=alert(1)>.ZIP"


@unittest.skipUnless(os.path.exists(CHROMIUM), "chromium is not installed")
class SweepPage(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(SGTCHECK):
            self.skipTest("sgtcheck is not built")
        require_tool(self, "clamscan")
        self.board = CheckBoard()
        self.addCleanup(self.board.cleanup)
        self.board.configure(scanner_path=r"Z:\SCAN.EXE", accept_other="N")
        self.tree = os.path.join(self.board.root, "files")
        os.makedirs(self.tree)

    def chromium(self, *args):
        return headless_chromium(os.path.join(self.board.root, "chromium-profile"), *args)

    def test_the_page_shows_each_verdict_and_the_duplicates(self):
        b = self.board
        b.archive("zip", "FIRST.ZIP", {"README.TXT": README}, self.tree)
        b.archive("arj", "AGAIN.ARJ", {"README.TXT": README}, self.tree)
        b.archive("zip", HOSTILE, {"OTHER.TXT": b"other\r\n"}, self.tree)
        b.archive("zip", "VIRUS.ZIP", {"EICAR.COM": EICAR}, self.tree)
        with open(os.path.join(self.tree, "BROKEN.ZIP"), "wb") as f:
            f.write(b"PK\x03\x04 not really a zip")
        page = os.path.join(self.board.root, "sweep.html")
        env = b.environment(SGT_CLAMAV_DB=b.database, SGT_CLAMD_CONF=os.path.join(b.root, "no-clamd.conf"))
        done = subprocess.run([SGTCHECK, "--sweep", "--config", b.config, "--html", page, self.tree],
                              env=env, capture_output=True, timeout=300, stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 1, done.stderr)
        dom = self.chromium("--dump-dom", "file://" + page)
        for heading in ('id="infected"', 'id="rejected"', 'id="passed"', 'id="duplicates"'):
            self.assertIn(heading, dom)
        self.assertIn("5 files: 3 passed, 1 held, 1 infected", dom)
        self.assertIn("&lt;img src=x onerror=alert(1)&gt;.ZIP", dom)
        self.assertNotIn("<img", dom)
        self.assertIn("<h3>" + os.path.join(self.tree, "AGAIN.ARJ") + "</h3>", dom)
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, "sweep-page.png")
        if os.path.exists(shot):
            os.unlink(shot)
        self.chromium("--window-size=1200,900", "--screenshot=" + shot, "file://" + page)
        with open(shot, "rb") as f:
            self.assertEqual(b"\x89PNG", f.read(4))


if __name__ == "__main__":
    unittest.main()
