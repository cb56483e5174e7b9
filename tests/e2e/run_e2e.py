#!/usr/bin/env python3
"""End-to-end tests: runs the built program as a subprocess and checks its standard output, its
standard error and its exit status byte for byte.

    run_e2e.py --program build/tamso-sha256 [--launcher "wine"] [unittest options]
"""

import argparse
import hashlib
import os
import re
import select
import signal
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


def run(arguments, cwd=None, env_extra=None, stdin=subprocess.DEVNULL, timeout=60, prefix=(),
        input=None, stdout=subprocess.PIPE, close_descriptors=()):
    env = dict(os.environ)
    env.pop("TAMSO_SHA256_THREADS", None)
    env.pop("TAMSO_SHA256_BACKTRACE", None)
    env.update(env_extra or {})
    command = list(prefix) + LAUNCHER + [PROGRAM] + [to_bytes(a) for a in arguments]
    if input is not None:
        stdin = None

    def close_in_child():
        for descriptor in close_descriptors:
            os.close(descriptor)

    completed = subprocess.run(command, cwd=cwd, env=env, stdin=stdin, input=input, stdout=stdout,
                               stderr=subprocess.PIPE, timeout=timeout,
                               preexec_fn=close_in_child if close_descriptors else None)
    return Run(completed)


def native_only(test):
    """Marks a test that starts the program under its own conditions (descriptors, limits)."""
    def wrapper(self):
        if LAUNCHER:
            self.skipTest("needs the program to run natively")
        test(self)
    wrapper.__name__ = test.__name__
    return wrapper


# The report of an abnormal end: an empty line, the thread and source position, the message line,
# then either the hint about backtraces or the backtrace itself.
REPORT = (rb"^\nthread '(main|worker \d+)' \(\d+\) ended abnormally at src/[\w/.-]+:\d+:\n"
          rb"(?P<message>[^\n]*)\n(?P<rest>(.|\n)*)$")
HINT = b"note: set TAMSO_SHA256_BACKTRACE=1 to show a backtrace\n"


def report_message(test, stderr):
    """The message line of the report in `stderr`, checking its shape on the way."""
    match = re.match(REPORT, stderr)
    test.assertIsNotNone(match, stderr)
    return match.group("message"), match.group("rest")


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
                message, rest = report_message(self, result.stderr)
                self.assertRegex(message, rb"^command-line argument \d is not valid UTF-8$")
                self.assertEqual(rest, HINT)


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


class StandardInput(Folder):
    def test_stdin_is_hashed_whatever_the_options(self):
        inputs = [b"", b"abc", bytes(range(256)) * 10 + b"\r\n\0\xff\xfe", os.urandom(3 * 1024 * 1024 + 7)]
        for arguments in (["-"], ["-p", "-"], ["-", "--sequential"], ["--no-parallel", "-"]):
            for data in inputs:
                with self.subTest(arguments=arguments, size=len(data)):
                    self.check(self.run_here(arguments, input=data), digest(data) + b"\n", b"", 0)

    def test_stdin_that_cannot_be_read_from_is_empty(self):
        with open(os.path.join(self.folder, "write-only"), "wb") as write_only:
            self.check(self.run_here(["-"], stdin=write_only), EMPTY_DIGEST + b"\n", b"", 0)

    @native_only
    def test_closed_stdin_is_empty(self):
        self.check(self.run_here(["-"], close_descriptors=[0]), EMPTY_DIGEST + b"\n", b"", 0)

    def test_stdin_from_a_directory_fails(self):
        descriptor = os.open(self.folder, os.O_RDONLY)
        try:
            result = self.run_here(["-"], stdin=descriptor)
        finally:
            os.close(descriptor)
        self.check(result, b"", b"stdin: " + error_text(21) + b"\n", 1)


class StandardStreams(Folder):
    @native_only
    def test_failed_writes_end_abnormally(self):
        reader, writer = os.pipe()
        os.close(reader)  # a reader that has gone: the write fails, and no signal kills the run
        cases = [("/dev/full", 28), ("pipe", 32)]
        for target, code in cases:
            for arguments in (["a"], ["a", "b"], ["--sequential", "a", "b"], ["-"]):
                with self.subTest(target=target, arguments=arguments):
                    if target == "pipe":
                        result = self.run_here(arguments, stdout=writer, input=b"x")
                    else:
                        with open(target, "wb") as full:
                            result = self.run_here(arguments, stdout=full, input=b"x")
                    self.assertEqual(result.status, 101)
                    message, rest = report_message(self, result.stderr)
                    self.assertEqual(message, b"failed printing to stdout: " + error_text(code))
                    self.assertEqual(rest, HINT)
        os.close(writer)

    @native_only
    def test_closed_output_streams_discard_quietly(self):
        missing = b"missing: " + error_text(2) + b"\n"
        cases = [
            (["a", "b"], [1], b"", b"", 0),
            (["-"], [1], b"", b"", 0),
            (["a", "missing"], [2], self.line("a"), b"", 1),
            (["--sequential", "missing"], [1], b"", missing, 1),
            (["missing"], [1, 2], b"", b"", 1),
            ([], [2], b"", b"", 2),
        ]
        for arguments, closed, stdout, stderr, status in cases:
            with self.subTest(arguments=arguments, closed=closed):
                result = self.run_here(arguments, close_descriptors=closed, input=b"")
                self.check(result, stdout, stderr, status)

    def test_sequential_lines_reach_a_pipe_as_each_file_is_done(self):
        fifo = os.path.join(self.folder, "fifo")
        os.mkfifo(fifo)
        process = subprocess.Popen(LAUNCHER + [PROGRAM, "--sequential", "a", "fifo"],
                                   cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # The program now waits for a writer on the FIFO; a's line must be out already.
            ready, _, _ = select.select([process.stdout], [], [], 20)
            self.assertTrue(ready, "a's line did not arrive while the next file was pending")
            self.assertEqual(os.read(process.stdout.fileno(), 4096), self.line("a"))
            with open(fifo, "wb") as writer:
                writer.write(b"late")
            out, err = process.communicate(timeout=20)
        finally:
            process.kill()
            process.wait()
        self.assertEqual(out, digest(b"late") + b"  fifo\n")
        self.assertEqual(err, b"")
        self.assertEqual(process.returncode, 0)

    def test_lines_are_on_disk_before_an_early_exit(self):
        for arguments, expected in ((["--sequential", "a", "c", "missing", "b"], self.line("a") + self.line("c")),
                                    (["c", "missing", "a"], self.line("c") + self.line("a"))):
            with self.subTest(arguments=arguments):
                path = os.path.join(self.folder, "out")
                with open(path, "wb") as out:
                    result = self.run_here(arguments, stdout=out)
                self.assertEqual(result.status, 1)
                with open(path, "rb") as out:
                    self.assertEqual(out.read(), expected)

    def test_lines_longer_than_the_buffer_stay_whole(self):
        parts = ["d" * 200 + str(i) for i in range(6)]
        os.makedirs(os.path.join(self.folder, *parts))
        long_name = "/".join(parts + ["f"])
        self.assertGreater(len(long_name), 1024)
        self.contents[long_name] = b"deep"
        self.write(long_name, b"deep")
        for arguments in (["a", long_name, "b", long_name], ["--sequential", long_name, "a"]):
            with self.subTest(arguments=arguments):
                expected = b"".join(self.line(name) for name in arguments if not name.startswith("--"))
                self.check(self.run_here(arguments), expected, b"", 0)

    def test_backtrace_on_request(self):
        cases = [(None, False), ("0", False), ("", False), ("1", True), ("full", True)]
        for setting, shown in cases:
            with self.subTest(setting=setting):
                env = {"TAMSO_SHA256_BACKTRACE": setting} if setting is not None else None
                result = self.run_here([b"\xff"], env_extra=env)
                self.assertEqual(result.status, 101)
                message, rest = report_message(self, result.stderr)
                self.assertEqual(message, b"command-line argument 1 is not valid UTF-8")
                if shown:
                    self.assertRegex(rest, rb"^backtrace:\n(\s+\d+: 0x[0-9a-f]+( .*)?\n)+$")
                    self.assertIn(b"command_line_arguments", rest)  # names where it arose
                else:
                    self.assertEqual(rest, HINT)

    @native_only
    def test_allocation_failure_aborts_with_its_size(self):
        prlimit = shutil.which("prlimit")
        if prlimit is None:
            self.skipTest("needs prlimit")
        # Blocked in the open of a FIFO, the program has everything but its read buffer: that
        # size plus 4 MiB leaves no room for the 8 MiB buffer.
        os.mkfifo(os.path.join(self.folder, "fifo"))
        process = subprocess.Popen([PROGRAM, "fifo"], cwd=self.folder)
        try:
            size = 0
            for _ in range(200):
                with open("/proc/%d/status" % process.pid) as status:
                    size = int(re.search(r"VmSize:\s+(\d+) kB", status.read()).group(1))
                with open("/proc/%d/wchan" % process.pid) as wchan:
                    if "fifo" in wchan.read():
                        break
                threading.Event().wait(0.05)
        finally:
            process.kill()
            process.wait()
        limit = (size + 4096) * 1024
        result = self.run_here(["c"], prefix=[prlimit, "--as=%d" % limit])
        self.assertEqual(result.status, -signal.SIGABRT)
        self.assertEqual(result.stderr, b"memory allocation of 8388608 bytes failed\n")
        self.assertEqual(result.stdout, b"")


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
