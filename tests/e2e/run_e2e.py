#!/usr/bin/env python3
"""End-to-end tests: runs the built program as a subprocess and checks its standard output, its
standard error and its exit status byte for byte.

    run_e2e.py --program build/tamso-sha256 [--launcher "wine"] [unittest options]
"""

import argparse
import hashlib
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

PROGRAM = None
LAUNCHER = []

USAGE = (b"usage: tamso-sha256 [--no-parallel] <file>...<file>\n"
         b"       tamso-sha256 -   # hash stdin\n")
MIXED = b"mix of files and stdin is not supported\n"
EMPTY_DIGEST = b"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
READ_SIZE = 8 * 1024 * 1024


def digest(data):
    return hashlib.sha256(data).hexdigest().encode()


def error_text(code):
    """The display text of a system error, as this machine's C library words it."""
    return os.strerror(code).encode() + b" (os error %d)" % code


def to_bytes(value):
    return value if isinstance(value, bytes) else value.encode()


class Run:
    def __init__(self, completed):
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.status = completed.returncode


def run(arguments, cwd=None, env_extra=None, stdin=subprocess.DEVNULL, timeout=60, prefix=()):
    env = dict(os.environ)
    env.pop("TAMSO_SHA256_THREADS", None)
    env.pop("TAMSO_SHA256_BACKTRACE", None)
    env.update(env_extra or {})
    command = list(prefix) + LAUNCHER + [PROGRAM] + [to_bytes(a) for a in arguments]
    completed = subprocess.run(command, cwd=cwd, env=env, stdin=stdin, capture_output=True,
                               timeout=timeout)
    return Run(completed)


class Folder(unittest.TestCase):
    """Each test gets a fresh folder to work in, holding a few small files."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tamso_sha256_e2e_")
        self.contents = {"a": b"abc", "b": b"", "c": bytes(range(256)) * 300}
        for name, content in self.contents.items():
            self.write(name, content)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def write(self, name, content):
        with open(os.path.join(self.folder, name), "wb") as file:
            file.write(content)
        return name

    def run_here(self, arguments, **options):
        return run(arguments, cwd=self.folder, **options)

    def line(self, name):
        return digest(self.contents[name]) + b"  " + to_bytes(name) + b"\n"

    def check(self, result, stdout, stderr, status, label=""):
        self.assertEqual(result.stderr, stderr, label)
        self.assertEqual(result.stdout, stdout, label)
        self.assertEqual(result.status, status, label)


class CommandLineErrors(Folder):
    def test_usage_and_mixing_errors(self):
        cases = [
            ([], USAGE),
            (["-p", "--sequential"], USAGE),
            (["--parallel", "--no-parallel", "-p"], USAGE),
            (["-", "-"], MIXED),
            (["a", "-"], MIXED),
            (["-", "a", "--sequential"], MIXED),
            (["--", "-"], MIXED),
        ]
        for arguments, stderr in cases:
            with self.subTest(arguments=arguments):
                self.check(self.run_here(arguments), b"", stderr, 2)

    def test_mixing_error_opens_no_file(self):
        # Opening a FIFO for reading blocks until a writer comes, so an open would hang the run.
        os.mkfifo(os.path.join(self.folder, "fifo"))
        self.check(self.run_here(["fifo", "-"], timeout=20), b"", MIXED, 2)

    def test_invalid_utf8_argument_ends_abnormally_before_any_output(self):
        for arguments in ([b"\xff"], [b"a", b"b", b"c\xc3"], [b"a", b"--sequential", b"\xed\xa0\x80"]):
            with self.subTest(arguments=arguments):
                result = self.run_here(arguments)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.status, 101)
                self.assertRegex(result.stderr, rb"^\n.*\ncommand-line argument \d is not valid UTF-8\n")


class FileModes(Folder):
    def test_result_lines_in_argument_order(self):
        a, b, c = self.line("a"), self.line("b"), self.line("c")
        cases = [
            (["a"], digest(b"abc") + b"\n"),
            (["a", "-p"], digest(b"abc") + b"\n"),  # one file: the digest alone, whatever the flag
            (["--parallel", "c"], digest(self.contents["c"]) + b"\n"),
            (["a", "b", "c"], a + b + c),
            (["c", "b", "a"], c + b + a),
            (["--sequential", "a", "b", "c"], a + b + c),
            (["a", "--sequential", "b", "-p", "c", "--no-parallel"], a + b + c),
            (["a", "a"], a + a),
            (["c", "a", "c", "a", "c"], c + a + c + a + c),
        ]
        for arguments, stdout in cases:
            for threads in (None, "1", "3"):
                with self.subTest(arguments=arguments, threads=threads):
                    env = {"TAMSO_SHA256_THREADS": threads} if threads else None
                    self.check(self.run_here(arguments, env_extra=env), stdout, b"", 0)

    def test_option_look_alikes_are_file_names(self):
        names = ["-P", "--Parallel", "--parallel=1", "-ps", "--", "-h", "--help", "--version"]
        for name in names:
            self.contents[name] = name.encode() * 3
            self.write(name, self.contents[name])
        expected = b"".join(self.line(name) for name in names)
        self.check(self.run_here(names), expected, b"", 0)
        self.check(self.run_here(["--sequential"] + names), expected, b"", 0)

    def test_paths_are_shown_as_given(self):
        os.mkdir(os.path.join(self.folder, "sub"))
        self.write("sub/x y", b"spaced")
        os.symlink("a", os.path.join(self.folder, "link"))
        name = "\u00e9t\u00e9 \u20ac"
        self.write(name, b"unicode")
        absolute = os.path.join(self.folder, "a")
        expected = (digest(b"spaced") + b"  sub/x y\n" + digest(b"spaced") + b"  ./sub//x y\n" +
                    digest(b"abc") + b"  link\n" + digest(b"unicode") + b"  " + name.encode() +
                    b"\n" + digest(b"abc") + b"  " + absolute.encode() + b"\n")
        self.check(self.run_here(["sub/x y", "./sub//x y", "link", name, absolute]), expected, b"", 0)

    def test_large_file_across_read_buffer(self):
        data = os.urandom(3 * READ_SIZE + 12345)
        self.contents["big"] = data
        self.write("big", data)
        self.check(self.run_here(["big"]), digest(data) + b"\n", b"", 0)
        self.check(self.run_here(["big", "a", "big"]),
                   self.line("big") + self.line("a") + self.line("big"), b"", 0)

    def test_character_device_and_fifo_are_read_to_their_end(self):
        self.check(run(["/dev/null"]), EMPTY_DIGEST + b"\n", b"", 0)
        fifo = os.path.join(self.folder, "fifo")
        os.mkfifo(fifo)
        data = os.urandom(200000)

        def feed():
            with open(fifo, "wb", buffering=0) as writer:
                for offset in range(0, len(data), 4096):
                    writer.write(data[offset:offset + 4096])

        feeder = threading.Thread(target=feed)
        feeder.start()
        result = self.run_here(["fifo", "a"])
        feeder.join()
        self.check(result, digest(data) + b"  fifo\n" + self.line("a"), b"", 0)

    def test_output_is_accepted_by_sha256sum_check(self):
        checker = shutil.which("sha256sum")
        if checker is None:
            self.skipTest("sha256sum is not installed")
        os.mkdir(os.path.join(self.folder, "sub"))
        self.write("sub/d", b"deeper")
        result = self.run_here(["a", "b", "c", "sub/d"])
        self.assertEqual(result.status, 0)
        check = subprocess.run([checker, "-c", "-"], cwd=self.folder, input=result.stdout,
                               capture_output=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout, b"a: OK\nb: OK\nc: OK\nsub/d: OK\n")


class UnreadableFiles(Folder):
    def setUp(self):
        super().setUp()
        os.mkdir(os.path.join(self.folder, "dir"))
        # If the program opened this, it would block for good: the test shows it never does.
        os.mkfifo(os.path.join(self.folder, "never"))

    def test_error_lines(self):
        missing = b"missing: " + error_text(2) + b"\n"
        cases = [
            (["missing"], b"", missing),
            ([""], b"", b": " + error_text(2) + b"\n"),
            (["dir"], b"", b"dir: " + error_text(21) + b"\n"),
            (["missing/below"], b"", b"missing/below: " + error_text(2) + b"\n"),
            (["a/below"], b"", b"a/below: " + error_text(20) + b"\n"),
            (["-h"], b"", b"-h: " + error_text(2) + b"\n"),
            (["--help"], b"", b"--help: " + error_text(2) + b"\n"),
            (["--version"], b"", b"--version: " + error_text(2) + b"\n"),
        ]
        for arguments, stdout, stderr in cases:
            with self.subTest(arguments=arguments):
                self.check(self.run_here(arguments), stdout, stderr, 1)

    def test_sequential_mode_stops_at_the_first_unreadable_file(self):
        result = self.run_here(["--sequential", "a", "missing", "never"], timeout=20)
        self.check(result, self.line("a"), b"missing: " + error_text(2) + b"\n", 1)
        result = self.run_here(["--no-parallel", "dir", "never"], timeout=20)
        self.check(result, b"", b"dir: " + error_text(21) + b"\n", 1)

    def test_parallel_mode_reports_every_file(self):
        result = self.run_here(["a", "missing", "c", "dir", "b", "missing"])
        self.check(result, self.line("a") + self.line("c") + self.line("b"),
                   b"missing: " + error_text(2) + b"\n" + b"dir: " + error_text(21) + b"\n" +
                   b"missing: " + error_text(2) + b"\n", 1)

    def test_result_and_error_lines_interleave_in_argument_order_on_one_stream(self):
        for arguments in (["a", "missing", "c"], ["--sequential", "a", "b", "missing"]):
            with self.subTest(arguments=arguments):
                completed = subprocess.run(LAUNCHER + [PROGRAM] + arguments, cwd=self.folder,
                                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                expected = b"".join(
                    b"missing: " + error_text(2) + b"\n" if name == "missing" else self.line(name)
                    for name in arguments if not name.startswith("--"))
                self.assertEqual(completed.stdout, expected)
                self.assertEqual(completed.returncode, 1)

    def test_unreadable_without_permission(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to run the program as another user")
        os.chmod(self.folder, 0o755)
        self.write("secret", b"s")
        os.chmod(os.path.join(self.folder, "secret"), 0)
        result = self.run_here(["secret", "a"], prefix=[
            "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"])
        self.check(result, self.line("a"), b"secret: " + error_text(13) + b"\n", 1)


class ReadPattern(Folder):
    """Each file is read in reads of the whole buffer until one returns nothing."""

    def test_read_count_per_file(self):
        strace = shutil.which("strace")
        if strace is None or LAUNCHER:
            self.skipTest("needs strace and a native program")
        sizes = {"empty": 0, "one": 1, "exact": READ_SIZE, "over": READ_SIZE + 1,
                 "three": 2 * READ_SIZE + 5}
        for name, size in sizes.items():
            self.write(name, b"\x5a" * size)
        log = os.path.join(self.folder, "trace")
        result = run(["--sequential"] + list(sizes), cwd=self.folder,
                     prefix=[strace, "-f", "-qq", "-e", "trace=openat,read", "-e", "signal=none",
                             "-o", log])
        self.assertEqual(result.status, 0, result.stderr)
        with open(log, "rb") as file:
            trace = file.read().decode(errors="replace").splitlines()
        for name, size in sizes.items():
            with self.subTest(name=name):
                opens = [l for l in trace if 'openat(' in l and '"%s"' % name in l]
                self.assertEqual(len(opens), 1, opens)
                self.assertIn("O_RDONLY|O_CLOEXEC", opens[0])
                descriptor = opens[0].rsplit("=", 1)[1].strip()
                index = trace.index(opens[0])
                reads = []
                for line in trace[index + 1:]:
                    if "read(%s," % descriptor in line:
                        reads.append(line)
                        if line.rstrip().endswith("= 0"):
                            break
                expected = -(-size // READ_SIZE) + 1
                self.assertEqual(len(reads), expected, reads)
                for line in reads:
                    self.assertIn(", %d)" % READ_SIZE, line)


def main():
    global PROGRAM, LAUNCHER
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--launcher", default="")
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    LAUNCHER = shlex.split(options.launcher)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    failed = len(result.failures) + len(result.errors)
    passed = result.testsRun - failed - len(result.skipped)
    print("end-to-end: %d passed, %d failed, %d skipped" % (passed, failed, len(result.skipped)))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
