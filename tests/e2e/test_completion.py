"""The bash completion of the four programs: options, the mode word and the
/L switch of siftgate, and file names, as bash itself computes them."""

import os
import shutil
import subprocess
import tempfile
import unittest

import sgt_harness

SCRIPT = os.path.join(sgt_harness.SOURCE_DIR, "dist", "bash-completion", "siftgate")


def complete(words, cwd):
    """The completions bash offers for the command line 'words' (the last one
    being completed)."""
    program = """
source %s
COMP_WORDS=(%s)
COMP_CWORD=%d
_f=$(complete -p "${COMP_WORDS[0]}" | sed -E 's/.* -F ([^ ]+) .*/\\1/')
"$_f"
printf '%%s\\n' "${COMPREPLY[@]}"
""" % (SCRIPT, " ".join("'%s'" % w for w in words), len(words) - 1)
    done = subprocess.run(["bash", "-c", program], cwd=cwd, capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    return sorted(line for line in done.stdout.splitlines() if line)


@unittest.skipUnless(shutil.which("bash"), "bash is missing")
class Completion(unittest.TestCase):
    def test_what_each_position_offers(self):
        with tempfile.TemporaryDirectory() as d:
            for name in ("SGT.CFG", "SGTOTHER.TXT"):
                open(os.path.join(d, name), "w").close()
            cases = [
                (["siftgate", "--"], ["--check", "--help", "--version"]),
                (["siftgate", "SGT"], ["SGT.CFG", "SGTOTHER.TXT"]),
                (["siftgate", "SGT.CFG", "X", "U"], ["UPLOAD"]),
                (["siftgate", "SGT.CFG", "X", "UPLOAD", "U", "/"], ["/L"]),
                (["sgtcfg", "--p"], ["--print"]),
                (["sgtcfg", "--set", "2=C:"], []),
                (["qspdrcvt", "--v"], ["--version"]),
                (["sgtcheck", "--j"], ["--json"]),
                (["sgtcheck", "--config", "SGT.C"], ["SGT.CFG"]),
            ]
            for words, offered in cases:
                with self.subTest(words=words):
                    self.assertEqual(complete(words, d), offered)


if __name__ == "__main__":
    unittest.main()
