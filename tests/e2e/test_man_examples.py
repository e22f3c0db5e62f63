"""The EXAMPLES of every man page run as written: each block between .nf and
.fi is taken out of the page, its roff escapes undone, and run by bash in a
scratch home directory with the built programs first on PATH. Each example
ends with a line that echoes what it shows only when it holds; the block must
print it."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import sgt_harness

MAN_DIR = os.path.join(sgt_harness.SOURCE_DIR, "man")


def example_blocks(page_text):
    """The shell lines of the EXAMPLES section, one list per .nf/.fi block."""
    section = re.search(r"^\.SH EXAMPLES?\n(.*?)(?=^\.SH |\Z)", page_text, re.S | re.M)
    if not section:
        return []
    blocks = re.findall(r"^\.nf\n(.*?)^\.fi$", section.group(1), re.S | re.M)
    return [[unescape(line) for line in block.splitlines()] for block in blocks]


def unescape(line):
    return line.replace("\\e", "\\").replace("\\-", "-").replace("\\\\", "\\")


class ManExamples(unittest.TestCase):
    def test_every_page_has_examples_and_an_exit_status(self):
        for page in sorted(glob.glob(os.path.join(MAN_DIR, "*.[1-8]"))):
            with self.subTest(page=os.path.basename(page)), open(page) as f:
                text = f.read()
                self.assertTrue(example_blocks(text), "no EXAMPLES")
                if page.endswith(".1"):
                    self.assertRegex(text, r"(?m)^\.SH EXIT STATUS$")

    @unittest.skipUnless(os.path.exists(os.path.join(sgt_harness.BIN_DIR, "sgtcfg")), "not built")
    def test_examples_run_as_written(self):
        for page in sorted(glob.glob(os.path.join(MAN_DIR, "*.[1-8]"))):
            with open(page) as f:
                blocks = example_blocks(f.read())
            for number, block in enumerate(blocks):
                with self.subTest(page=os.path.basename(page), block=number):
                    self.run_example(block)

    def run_example(self, lines):
        for tool in ("zip",):
            if any(tool + " " in line for line in lines) and not shutil.which(tool):
                self.skipTest(tool + " is not installed")
        home = tempfile.mkdtemp(prefix="sgt-example-")
        self.addCleanup(shutil.rmtree, home, True)
        env = {"HOME": home, "PATH": sgt_harness.BIN_DIR + ":/usr/bin:/bin", "LANG": "C.UTF-8"}
        # Examples show failing commands too (an exit status of 1), so the
        # block is not stopped at the first one: its last line proves it ran.
        script = "\n".join(lines) + "\n"
        done = subprocess.run(["bash", "-c", script], cwd=home, env=env, capture_output=True,
                              timeout=300, stdin=subprocess.DEVNULL)
        shown = done.stdout.decode("latin-1") + done.stderr.decode("latin-1")
        last = lines[-1]
        word = re.search(r"echo (.+)$", last)
        self.assertIsNotNone(word, "the example does not end by echoing what it shows: " + last)
        self.assertIn(word.group(1).strip("'\""), done.stdout.decode("latin-1"), script + "\n" + shown)


if __name__ == "__main__":
    unittest.main()
