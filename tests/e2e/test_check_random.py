"""tamso-sha256-check against GNU sha256sum --check on random lists, for a bounded time.

Each list is made of lines drawn from every form and its near misses (a digest a digit short, a bad
escape, a stray blank, a NUL byte, CRLF, comments), naming files that exist, that are missing, that
are folders, or whose digest is wrong, with the options drawn too. A seed decides it all: the run's
seed is TAMSO_SHA256_CHECK_SEED if set, else a fresh one, and a failure names the seed and the
list's number, so that

    TAMSO_SHA256_CHECK_SEED=SEED TAMSO_SHA256_CHECK_SECONDS=S run_e2e.py --program P \\
        test_check_random

runs the same lists again. TAMSO_SHA256_CHECK_SECONDS bounds the run (unless set, 20 seconds, and
5 under an emulator, wine or the sanitizers).
"""

import os
import random
import time

import harness
from harness import only_if
from check_oracle import CheckTestCase, DIGESTS, NO_ORACLE, compare, gnu_sha256sum, make_tree

# Names the lists draw from, and what each is in the folder: (content, or None for a folder), or
# missing where absent. Windows cannot hold some of them; those are left out there.
NAMES = {
    b"a": b"abc", b"b": b"", b"c": bytes(range(256)) * 300, b"two words": b"abc",
    b" lead": b"", b"d": None, b"p (1)": b"abc", "été".encode(): b"abc", b"x": b"x",
}
POSIX_NAMES = {b"back\\slash": b"abc", b"new\nline": b"", b"c\rr": b"abc", b"\xff": b"abc",
               b"it's": b"", b"a:b": b"abc"}
MISSING = [b"gone", b"-x", b"#hash"]
# Windows says "path not found" of both, which --ignore-missing ignores there, where GNU says
# "No such file" of the first and "Not a directory" of the second, which it does not ignore.
POSIX_MISSING = [b"gone/below", b"a/below"]
OPTIONS = ["--quiet", "--status", "--warn", "-w", "--strict", "--ignore-missing", "--sequential"]


def escape(name):
    return name.replace(b"\\", b"\\\\").replace(b"\n", b"\\n").replace(b"\r", b"\\r")


class ListMaker:
    def __init__(self, rng, names, posix):
        self.rng = rng
        self.names = names
        # The one-space form makes names of what follows one blank, such as "*b", and an
        # unescaped name may end in a backslash: names that Windows refuses, so the lists for the
        # Windows program leave them out.
        self.posix = posix

    def digest_for(self, name):
        """The right digest mostly, sometimes a wrong one, in either case."""
        rng = self.rng
        content = NAMES.get(name, POSIX_NAMES.get(name))
        digest = DIGESTS[b"wrong"] if content is None or rng.random() < 0.2 \
            else harness.digest(content)
        return digest.upper() if rng.random() < 0.1 else digest

    def line(self):
        rng = self.rng
        name = rng.choice(self.names)
        digest = self.digest_for(name)
        needs_escape = any(c in name for c in b"\\\n\r")
        shown = escape(name) if needs_escape or rng.random() < 0.05 else name
        mark = b"\\" if needs_escape or shown != name else b""
        form = rng.randrange(12)
        if form in (5, 6) and not self.posix:
            form = 0
        if form < 5:
            line = mark + digest + rng.choice([b"  ", b" *"]) + shown
        elif form < 7:
            line = mark + digest + b" " + shown
        elif form < 9:
            line = mark + b"SHA256" + rng.choice([b" (", b"("]) + shown + b")" + \
                rng.choice([b" = ", b"=", b"\t= "]) + digest
        elif form == 9:
            line = rng.choice([b"", b"#", b"# comment", b"\r", b"  "])
        else:
            line = self.near_miss(digest, shown, mark)
        if rng.random() < 0.1:
            line = rng.choice([b" ", b"\t"]) + line
        return line + rng.choice([b"\n"] * 6 + [b"\r\n"])

    def near_miss(self, digest, shown, mark):
        rng = self.rng
        return rng.choice([
            mark + digest[:-1] + b"  " + shown,
            mark + digest + b"0  " + shown,
            b"z" + digest[1:] + b"  " + shown,
            (mark if self.posix else b"\\") + digest + b"  " + shown + b"\\",
            b"\\" + digest + b"  " + shown + b"\\q",
            digest + b"\0" + shown,
            digest + b"  " + shown + b"\0tail",
            b"SHA256 (" + shown + b") " + digest,
            b"SHA256 (" + shown + b" = " + digest,
            digest,
            digest + b"  -",
            b"not a line at all",
        ])

    def listing(self):
        return b"".join(self.line() for _ in range(self.rng.randrange(0, 12)))


class RandomLists(CheckTestCase):
    @only_if(lambda: gnu_sha256sum() is not None, NO_ORACLE)
    def test_random_lists_against_gnu(self):
        seed = int(os.environ.get("TAMSO_SHA256_CHECK_SEED") or random.SystemRandom().getrandbits(32))
        # Where each run is slow (an emulator, wine, the sanitizers) the native run's 20 s would
        # check few lists for their time in the test command: 5 s there.
        slow = harness.LAUNCHER or harness.SANITIZER
        seconds = float(os.environ.get("TAMSO_SHA256_CHECK_SECONDS") or (5 if slow else 20))
        rng = random.Random(seed)
        names = dict(NAMES)
        missing = list(MISSING)
        posix = harness.PLATFORM != "windows"
        if posix:
            names.update(POSIX_NAMES)
            missing += POSIX_MISSING
        make_tree(self.folder, names)
        maker = ListMaker(rng, list(names) + missing, posix)
        deadline = time.monotonic() + seconds
        number = 0
        while time.monotonic() < deadline:
            lists = {"l%d" % i: maker.listing() for i in range(rng.choice([1, 1, 1, 2, 3]))}
            make_tree(self.folder, lists)
            arguments = rng.sample(OPTIONS, rng.randrange(0, 3))
            arguments = [a for a in arguments if a != "--sequential" or rng.random() < 0.5]
            stdin = None
            if rng.random() < 0.15:
                stdin = maker.listing()
                lists["-"] = stdin
            arguments += list(lists)
            note = "seed %d, list %d (TAMSO_SHA256_CHECK_SEED=%d repeats it): lists %r" % (
                seed, number, seed, lists)
            if "--sequential" in arguments:
                self.compare_sequential(arguments, stdin, note)
            else:
                compare(self, arguments, self.folder, input=stdin, note=note)
            number += 1
        print("random lists: %d checked against GNU sha256sum, seed %d" % (number, seed))

    def compare_sequential(self, arguments, stdin, note):
        # The oracle takes no --sequential; the program's output must not change with it.
        compare(self, [a for a in arguments if a != "--sequential"], self.folder, input=stdin,
                note=note)
        theirs = harness.run_check([a for a in arguments if a != "--sequential"],
                                   cwd=self.folder, input=stdin or b"")
        ours = harness.run_check(arguments, cwd=self.folder, input=stdin or b"")
        self.assertEqual((ours.stdout, ours.stderr, ours.status),
                         (theirs.stdout, theirs.stderr, theirs.status), note)
