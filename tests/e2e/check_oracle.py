"""What the cases of tamso-sha256-check share: GNU coreutils 9.1's sha256sum --check as the oracle,
the folders that a case's lists name, and the comparison of the two programs' outputs.

The oracle runs on this machine, in the same folder as the program: natively, beside the emulated
Linux ARM64 program, and beside the Windows program under wine (whose files are this machine's).
Its standard error loses its "sha256sum: " prefixes, and its system messages become the program's
display text (glibc's or musl's text and " (os error N)", or the Windows message for the code that
Windows gives there), before it is compared.
"""

import os
import re
import shutil
import subprocess

import harness
from harness import Regex, digest, environment, error_text, expected

GNU_VERSION = b"sha256sum (GNU coreutils) 9.1"
NO_ORACLE = "needs GNU coreutils 9.1's sha256sum on this machine to compare with"

# The contents of the files that every case's folder holds, and the digests the lists give.
CONTENTS = {"a": b"abc", "b": b"", "c": bytes(range(256)) * 300}
DIGESTS = {name.encode(): digest(content) for name, content in CONTENTS.items()}
DIGESTS[b"A"] = DIGESTS[b"a"].upper()
DIGESTS[b"wrong"] = digest(b"something else")

# GNU's system messages in its lines, by the kind of failure (harness.ERRORS) that each stands for.
GNU_MESSAGES = {
    b"No such file or directory": "missing",
    b"Is a directory": "directory",
    b"Permission denied": "permission",
    b"Not a directory": "not a directory",
}

_oracle = None


class CheckTestCase(harness.ScratchFolderTestCase):
    """A case of tamso-sha256-check's: it fails at once, saying so, where no check program stands
    beside the program the suite was given."""

    def setUp(self):
        if not os.path.isfile(harness.CHECK_PROGRAM):
            self.fail("no tamso-sha256-check beside the program: %s" % harness.CHECK_PROGRAM)
        super().setUp()


def gnu_sha256sum():
    """The path of GNU coreutils 9.1's sha256sum, or None where this machine has no such program."""
    global _oracle
    if _oracle is None:
        _oracle = ""
        path = shutil.which("sha256sum")
        if path and os.name == "posix":
            version = subprocess.run([path, "--version"], capture_output=True).stdout
            if version.startswith(GNU_VERSION + b"\n"):
                _oracle = path
    return _oracle or None


def make_tree(folder, files):
    """Makes `files` in `folder`: name to bytes, or to None for an empty folder. Names are bytes or
    text; a name with a slash makes the folders above it."""
    for name, content in files.items():
        path = os.path.join(os.fsencode(folder), harness.to_bytes(name))
        if content is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(content)


def fill(text):
    """A list's text, its %(NAME)s places filled with the digests above."""
    return text % DIGESTS


def run_oracle(arguments, cwd, input=None):
    """sha256sum --check with the same arguments, in the UTF-8 locale whose quoting the program's
    messages follow."""
    # Named sha256sum whatever its path, which its messages begin with.
    command = ["sha256sum", "--check"] + [harness.to_bytes(a) for a in arguments]
    return harness.Run(subprocess.run(
        command, executable=gnu_sha256sum(), cwd=cwd, input=input if input is not None else b"",
        env=environment({"LC_ALL": "C.UTF-8"}), capture_output=True, timeout=120))


def oracle_stderr(stderr):
    """The oracle's standard error as the program writes it: exact bytes, or a pattern on Windows."""
    parts = []
    for line in stderr.splitlines(keepends=True):
        if line.startswith(b"sha256sum: "):
            line = line[len(b"sha256sum: "):]
        for message, kind in GNU_MESSAGES.items():
            if line.endswith(b": " + message + b"\n"):
                parts += [line[:-len(message) - 1], error_text(kind), b"\n"]
                break
        else:
            parts.append(line)
    return expected(*parts)


def compare(test, arguments, cwd, input=None, note=""):
    """Runs both programs and checks that the program did what the oracle did."""
    theirs = run_oracle(arguments, cwd, input)
    ours = harness.run_check(arguments, cwd=cwd, input=input if input is not None else b"")
    context = "%s\narguments: %r\noracle stdout: %r\noracle stderr: %r" % (
        note, arguments, theirs.stdout, theirs.stderr)
    test.assertEqual(ours.stdout, theirs.stdout, context)
    stderr = oracle_stderr(theirs.stderr)
    if isinstance(stderr, re.Pattern):
        test.assertIsNotNone(stderr.fullmatch(ours.stderr), "%r\n%s" % (ours.stderr, context))
    else:
        test.assertEqual(ours.stderr, stderr, context)
    test.assertEqual(ours.status, theirs.status, context)
    return ours
