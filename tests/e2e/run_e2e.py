#!/usr/bin/env python3
"""End-to-end tests: runs the built program as a subprocess and checks its standard output, its
standard error and its exit status byte for byte.

    run_e2e.py --program PATH [--platform linux-gnu|linux-musl|macos|windows]
               [--launcher "wine"] [unittest options]

The platform decides which system texts are expected (glibc's, musl's, macOS's, or the Windows
message table's) and which cases can run at all. Where the suite runs on the program's own system,
the texts come from that system (strerror, FormatMessageW); under wine only their shape is checked.
"""

import argparse
import hashlib
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None
LAUNCHER = []
PLATFORM = "linux-gnu"
SANITIZER = ""  # the sanitizers the program was built with, if any

USAGE = (b"usage: tamso-sha256 [--no-parallel] <file>...<file>\n"
         b"       tamso-sha256 -   # hash stdin\n")
MIXED = b"mix of files and stdin is not supported\n"
EMPTY_DIGEST = b"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
READ_SIZE = 8 * 1024 * 1024
STDIN_READ_SIZE = 256 * 1024  # each read of standard input that is no enlarged pipe
LINE_BUFFER_SIZE = 1024  # standard output's line buffer (src/cli/line_buffered_writer.h)

# Failures by kind, with their codes on POSIX systems and on Windows.
ERRORS = {
    "missing": (2, 2),           # ENOENT, ERROR_FILE_NOT_FOUND
    "missing folder": (2, 3),    # ENOENT, ERROR_PATH_NOT_FOUND
    "directory": (21, 5),        # EISDIR from the first read; ERROR_ACCESS_DENIED from the open
    "not a directory": (20, 3),  # ENOTDIR, ERROR_PATH_NOT_FOUND
    "permission": (13, 5),       # EACCES, ERROR_ACCESS_DENIED
    "no space": (28, 112),       # ENOSPC, ERROR_DISK_FULL
    "broken pipe": (32, 232),    # EPIPE, ERROR_NO_DATA (a write to a pipe whose reader has gone)
}

# musl's texts for the codes used here (its wording differs from glibc's for some codes).
MUSL_MESSAGES = {
    2: "No such file or directory", 13: "Permission denied", 20: "Not a directory",
    21: "Is a directory", 28: "No space left on device", 32: "Broken pipe",
}


def digest(data):
    return hashlib.sha256(data).hexdigest().encode()


def to_bytes(value):
    return value if isinstance(value, bytes) else value.encode()


class Regex(bytes):
    """A piece of expected output given as a regular expression rather than exact bytes."""


def windows_message(code):
    """This system's message for a Windows error code, as the program looks it up and trims it."""
    import ctypes
    format_message_from_system, format_message_ignore_inserts = 0x1000, 0x200
    buffer = ctypes.create_unicode_buffer(2048)
    length = ctypes.windll.kernel32.FormatMessageW(
        format_message_from_system | format_message_ignore_inserts, None, code, 0, buffer,
        len(buffer), None)
    return buffer[:length].rstrip(" \t\n\f\r")


def error_text(kind):
    """The display text of a failure of this kind on this platform."""
    posix_code, windows_code = ERRORS[kind]
    if PLATFORM == "windows":
        if os.name == "nt":  # the program's own system: its message table is here to ask
            return Regex(re.escape(windows_message(windows_code).encode() +
                                   b" (os error %d)" % windows_code))
        # Whatever wine's message table says, it ends with its period right before the code.
        return Regex(rb"[^\n]*[^\s]\. \(os error %d\)" % windows_code)
    message = MUSL_MESSAGES[posix_code] if PLATFORM == "linux-musl" else os.strerror(posix_code)
    return Regex(re.escape(message.encode() + b" (os error %d)" % posix_code))


def error_line(path, kind):
    return Regex(re.escape(to_bytes(path) + b": ") + error_text(kind) + b"\n")


def expected(*parts):
    """Exact bytes, or a pattern to match whole when any part is a Regex."""
    if not any(isinstance(part, Regex) for part in parts):
        return b"".join(parts)
    return re.compile(b"".join(part if isinstance(part, Regex) else re.escape(part)
                               for part in parts), re.DOTALL)


class Run:
    def __init__(self, completed):
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.status = completed.returncode


def environment(extra=None):
    env = dict(os.environ)
    env.pop("TAMSO_SHA256_THREADS", None)
    env.pop("TAMSO_SHA256_BACKTRACE", None)
    env["LANG"] = "C.UTF-8"  # wine turns the arguments into UTF-16 by the locale
    env.update(extra or {})
    return env


def host_path(path):
    """PATH as this machine's own file calls take it: on Windows, past 260 characters only in the
    long-path form."""
    return "\\\\?\\" + os.path.abspath(path) if os.name == "nt" else path


def run(arguments, cwd=None, env_extra=None, stdin=subprocess.DEVNULL, timeout=120, prefix=(),
        input=None, stdout=subprocess.PIPE, close_descriptors=()):
    command = list(prefix) + LAUNCHER + [PROGRAM] + [to_bytes(a) for a in arguments]
    if input is not None:
        stdin = None

    def close_in_child():
        for descriptor in close_descriptors:
            os.close(descriptor)

    completed = subprocess.run(command, cwd=cwd, env=environment(env_extra), stdin=stdin,
                               input=input, stdout=stdout, stderr=subprocess.PIPE, timeout=timeout,
                               preexec_fn=close_in_child if close_descriptors else None)
    return Run(completed)


def only_if(condition, reason):
    """Skips the decorated case, saying why, unless condition() holds when it runs."""
    def decorate(test):
        def wrapper(self):
            if not condition():
                self.skipTest(reason)
            test(self)
        wrapper.__name__ = test.__name__
        return wrapper
    return decorate


def under_wine():
    return bool(LAUNCHER) and PLATFORM == "windows"


def under_emulator():
    """The Linux program of another architecture, run by a user-mode emulator (qemu-aarch64). The
    program's system calls pass through one for one, but the process is the emulator's: it makes
    calls, maps memory and starts threads of its own."""
    return bool(LAUNCHER) and PLATFORM != "windows"


# A case that starts the program under conditions of its own (descriptors, tracing).
not_under_wine = only_if(lambda: not under_wine(), "needs the program to run without wine")
# A case that closes some of the program's standard descriptors before it starts: that takes a
# POSIX program started by fork and exec (natively or under the emulator).
descriptors_closable = only_if(lambda: not under_wine() and os.name == "posix",
                               "closing the program's standard streams needs a POSIX program")
# A case about Linux and macOS behaviour: FIFOs, devices, descriptors, errno texts.
posix_only = only_if(lambda: PLATFORM != "windows", "Linux and macOS behaviour")
windows_only = only_if(lambda: PLATFORM == "windows", "Windows behaviour")


def strace_runs_here():
    """Whether strace can trace the program: a Linux program (natively or under the emulator) and
    strace on PATH. Nowhere else, whatever PATH holds: on Windows, Git's usr\\bin may bring an MSYS2
    strace.exe, which takes none of these options."""
    return PLATFORM in ("linux-gnu", "linux-musl") and shutil.which("strace") is not None


NO_STRACE = "needs strace and a Linux program"
# A case that runs the program under strace.
traced = only_if(strace_runs_here, NO_STRACE)


def longest_name_allowed(folder):
    """The longest name, relative to `folder`, that this system's file calls take. POSIX systems
    limit the name each call is given (PATH_MAX, its closing NUL included), not the path it leads
    to; on Windows the long-path form of the absolute path holds 32,767 characters, its NUL
    included."""
    if os.name == "nt":
        return 32767 - len(host_path(folder)) - 2  # the separator before the name, the NUL
    limit = os.pathconf(folder, "PC_PATH_MAX")
    return limit - 1 if limit > 0 else sys.maxsize  # -1: no limit at all


# The report of an abnormal end: an empty line, the thread and source position, the message line,
# then either the hint about backtraces or the backtrace itself.
REPORT = (rb"^\nthread '(main|worker \d+)' \(\d+\) ended abnormally at src[\w/\\.-]+:\d+:\n"
          rb"(?P<message>[^\n]*)\n(?P<rest>(.|\n)*)$")
HINT = b"note: set TAMSO_SHA256_BACKTRACE=1 to show a backtrace\n"


def make_cpu_group(test, name, quota_percent):
    """Makes a control group named `name` at the top of the hierarchy that has the cpu controller,
    with a CPU quota of `quota_percent` % of one processor, and returns its folder. Skips the test
    where no such group can be made here (not root, or the controller is not there to use)."""
    quota = str(quota_percent * 1000)  # microseconds in each 100,000
    with open("/proc/self/mountinfo") as mounts:
        for line in mounts:
            fields, _, tail = line.partition(" - ")
            fields, tail = fields.split(), tail.split()
            if len(fields) < 5 or len(tail) < 3 or fields[3] != "/":
                continue
            point = fields[4]
            if tail[0] == "cgroup" and "cpu" in tail[2].split(","):
                files = {"cpu.cfs_period_us": "100000", "cpu.cfs_quota_us": quota}
            elif tail[0] == "cgroup2" and "cpu" in read_words(point, "cgroup.subtree_control"):
                files = {"cpu.max": quota + " 100000"}
            else:
                continue
            group = os.path.join(point, name)
            try:
                os.mkdir(group)
            except OSError as error:
                test.skipTest("cannot make a control group in %s: %s" % (point, error.strerror))
            try:
                for file, value in files.items():
                    with open(os.path.join(group, file), "w") as control:
                        control.write(value)
            except OSError:
                os.rmdir(group)
                raise
            return group
    test.skipTest("no control-group hierarchy with the cpu controller is mounted")


def read_words(folder, name):
    try:
        with open(os.path.join(folder, name)) as file:
            return file.read().split()
    except OSError:
        return []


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
        shutil.rmtree(host_path(self.folder), ignore_errors=True)

    def write(self, name, content):
        with open(host_path(os.path.join(self.folder, name)), "wb") as file:
            file.write(content)
        return name

    def write_deep(self, length, content):
        """Writes `content` to a file whose name relative to the test folder is `length` bytes
        long, down folders of 200 bytes each, and returns that name. On POSIX systems each level
        is made from the one above it, so no call is given more than one level's name: the
        absolute path may pass the system's limit."""
        parts = []
        while 201 * (len(parts) + 1) < length:  # each folder with its separator
            parts.append(str(len(parts)).ljust(200, "d"))
        parts.append("f" * (length - 201 * len(parts)))
        name = "/".join(parts)
        if os.name == "nt":
            os.makedirs(host_path(os.path.join(self.folder, *parts[:-1])))
            self.write(name, content)
        else:
            level = os.open(self.folder, os.O_RDONLY | os.O_DIRECTORY)
            try:
                for part in parts[:-1]:
                    os.mkdir(part, dir_fd=level)
                    below = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=level)
                    os.close(level)
                    level = below
                descriptor = os.open(parts[-1], os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644,
                                     dir_fd=level)
                with open(descriptor, "wb") as file:
                    file.write(content)
            finally:
                os.close(level)
        self.contents[name] = content
        return name

    def run_here(self, arguments, **options):
        return run(arguments, cwd=self.folder, **options)

    def line(self, name):
        return digest(self.contents[name]) + b"  " + to_bytes(name) + b"\n"

    def check(self, result, stdout, stderr, status):
        if isinstance(stderr, re.Pattern):
            self.assertRegex(result.stderr, stderr)
            self.assertIsNotNone(stderr.fullmatch(result.stderr), result.stderr)
        else:
            self.assertEqual(result.stderr, stderr)
        self.assertEqual(result.stdout, stdout)
        self.assertEqual(result.status, status)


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

    @posix_only
    def test_mixing_error_opens_no_file(self):
        # Opening a FIFO for reading blocks until a writer comes, so an open would hang the run.
        os.mkfifo(os.path.join(self.folder, "fifo"))
        self.check(self.run_here(["fifo", "-"], timeout=20), b"", MIXED, 2)

    @posix_only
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
        lines = b"".join(self.line(name) for name in names)
        self.check(self.run_here(names), lines, b"", 0)
        self.check(self.run_here(["--sequential"] + names), lines, b"", 0)

    def test_paths_are_shown_as_given(self):
        os.mkdir(os.path.join(self.folder, "sub"))
        self.write("sub/x y", b"spaced")
        name = "\u00e9t\u00e9 \u20ac"
        self.write(name, b"unicode")
        paths = ["sub/x y", "./sub//x y", name]
        digests = [b"spaced", b"spaced", b"unicode"]
        if PLATFORM != "windows":
            os.symlink("a", os.path.join(self.folder, "link"))
            paths += ["link", os.path.join(self.folder, "a")]
            digests += [b"abc", b"abc"]
        lines = b"".join(digest(d) + b"  " + p.encode() + b"\n" for p, d in zip(paths, digests))
        self.check(self.run_here(paths), lines, b"", 0)

    def test_large_file_across_read_buffer(self):
        data = os.urandom(3 * READ_SIZE + 12345)
        self.contents["big"] = data
        self.write("big", data)
        self.check(self.run_here(["big"]), digest(data) + b"\n", b"", 0)
        self.check(self.run_here(["big", "a", "big"]),
                   self.line("big") + self.line("a") + self.line("big"), b"", 0)

    @posix_only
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
        if PLATFORM != "windows":
            # If the program opened this, it would block for good: the test shows it never does.
            os.mkfifo(os.path.join(self.folder, "never"))
        else:
            self.write("never", b"not to be hashed")

    def test_error_lines(self):
        cases = [
            ("missing", "missing"),
            ("missing/below", "missing folder"),
            ("a/below", "not a directory"),
            ("dir", "directory"),
            ("-h", "missing"),
            ("--help", "missing"),
            ("--version", "missing"),
        ]
        if PLATFORM != "windows":
            cases.append(("", "missing"))  # the empty name reaches the system as it is
        for path, kind in cases:
            with self.subTest(path=path):
                self.check(self.run_here([path]), b"", expected(error_line(path, kind)), 1)

    def test_sequential_mode_stops_at_the_first_unreadable_file(self):
        result = self.run_here(["--sequential", "a", "missing", "never"], timeout=20)
        self.check(result, self.line("a"), expected(error_line("missing", "missing")), 1)
        result = self.run_here(["--no-parallel", "dir", "never"], timeout=20)
        self.check(result, b"", expected(error_line("dir", "directory")), 1)

    def test_parallel_mode_reports_every_file(self):
        result = self.run_here(["a", "missing", "c", "dir", "b", "missing"])
        self.check(result, self.line("a") + self.line("c") + self.line("b"),
                   expected(error_line("missing", "missing"), error_line("dir", "directory"),
                            error_line("missing", "missing")), 1)

    def test_result_and_error_lines_interleave_in_argument_order_on_one_stream(self):
        for arguments in (["a", "missing", "c"], ["--sequential", "a", "b", "missing"]):
            with self.subTest(arguments=arguments):
                completed = subprocess.run(LAUNCHER + [PROGRAM] + arguments, cwd=self.folder,
                                           env=environment(), stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT)
                pattern = expected(*(error_line(name, "missing") if name == "missing"
                                     else self.line(name)
                                     for name in arguments if not name.startswith("--")))
                self.assertIsNotNone(pattern.fullmatch(completed.stdout), completed.stdout)
                self.assertEqual(completed.returncode, 1)

    @posix_only
    def test_unreadable_without_permission(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to run the program as another user")
        os.chmod(self.folder, 0o755)
        self.write("secret", b"s")
        os.chmod(os.path.join(self.folder, "secret"), 0)
        result = self.run_here(["secret", "a"], prefix=[
            "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"])
        self.check(result, self.line("a"), expected(error_line("secret", "permission")), 1)


class ReadPattern(Folder):
    """Each file is read in reads of the whole buffer until one returns nothing."""

    @traced
    def test_read_count_per_file(self):
        strace = shutil.which("strace")
        sizes = {"empty": 0, "one": 1, "exact": READ_SIZE, "over": READ_SIZE + 1,
                 "three": 2 * READ_SIZE + 5}
        for name, size in sizes.items():
            self.write(name, b"\x5a" * size)
        log = os.path.join(self.folder, "trace")
        result = run(["--sequential"] + list(sizes), cwd=self.folder, env_extra=self.leaks_off,
                     prefix=[strace, "-f", "-qq", "-e", "trace=open,openat,read", "-e",
                             "signal=none", "-o", log])
        self.assertEqual(result.status, 0, result.stderr)
        with open(log, "rb") as file:
            trace = file.read().decode(errors="replace").splitlines()
        for name, size in sizes.items():
            with self.subTest(name=name):
                opens = [line for line in trace if re.search(r'\bopen(at)?\(.*"%s"' % name, line)]
                self.assertEqual(len(opens), 1, opens)
                flags = set(re.search(r'"%s", ([A-Z_|]+)' % name, opens[0]).group(1).split("|"))
                self.assertEqual(flags - {"O_LARGEFILE"}, {"O_RDONLY", "O_CLOEXEC"}, opens[0])
                descriptor = opens[0].rsplit("=", 1)[1].strip()
                reads = []
                for line in trace[trace.index(opens[0]) + 1:]:
                    if "read(%s," % descriptor in line:
                        reads.append(line)
                        if line.rstrip().endswith("= 0"):
                            break
                self.assertEqual(len(reads), -(-size // READ_SIZE) + 1, reads)
                for line in reads:
                    self.assertIn(", %d)" % READ_SIZE, line)


    @only_if(lambda: not under_emulator(),
             "strace would trace and inject into the emulator's own system calls")
    @traced
    def test_stdin_read_sizes(self):
        # A pipe is enlarged once to the system's limit and read a pipe-full at a time; a refused
        # request, and any other kind of input, leave the usual reads.
        strace = shutil.which("strace")
        data = os.urandom(3 * 1024 * 1024 + 5)
        self.write("input", data)
        limit = None
        if os.path.exists("/proc/sys/fs/pipe-max-size"):
            with open("/proc/sys/fs/pipe-max-size") as file:
                limit = min(int(file.read()), 4 * 1024 * 1024)
        cases = [("pipe", True, []),
                 ("pipe, enlarging refused", True, ["-e", "inject=fcntl:error=EPERM"]),
                 ("file", False, [])]
        for label, piped, rules in cases:
            with self.subTest(label):
                log = os.path.join(self.folder, "trace")
                with open(os.path.join(self.folder, "input"), "rb") as file:
                    options = {"input": data} if piped else {"stdin": file}
                    result = run(["-"], cwd=self.folder, env_extra=self.leaks_off,
                                 prefix=[strace, "-f", "-qq", "-e", "trace=fcntl,read",
                                         "-e", "signal=none", "-o", log] + rules, **options)
                self.check(result, digest(data) + b"\n", b"", 0)
                with open(log, "rb") as file:
                    trace = file.read().decode(errors="replace")
                enlarging = re.findall(r"fcntl\(0, F_SETPIPE_SZ, (\d+)\)\s+= (-?\d+)", trace)
                read_sizes = {int(size) for size in re.findall(r"\bread\(0, .*, (\d+)\)", trace)}
                if piped and limit is not None and limit > STDIN_READ_SIZE:
                    self.assertEqual([int(asked) for asked, _ in enlarging], [limit], trace)
                else:
                    self.assertEqual(enlarging, [])
                enlarged = piped and limit is not None and not rules and limit > STDIN_READ_SIZE
                expected_size = int(enlarging[0][1]) if enlarged else STDIN_READ_SIZE
                self.assertEqual(read_sizes, {expected_size}, trace)

    @only_if(lambda: not under_emulator(),
             "strace would trace the emulator's own system calls")
    @traced
    def test_stdin_pipe_larger_than_the_limit_is_kept(self):
        # A writer with CAP_SYS_RESOURCE may make its pipe larger than the system's limit. The
        # program leaves such a pipe as it is, full or not, and reads a pipe-full at a time (at
        # most 4 MiB). Here the program is shown a limit of half the real one, in a mount
        # namespace of its own, so that root without CAP_SYS_RESOURCE can make such a pipe too.
        import fcntl  # POSIX only
        import termios
        set_pipe_size, get_pipe_size = 1031, 1032  # F_SETPIPE_SZ, F_GETPIPE_SZ
        most_read = 4 * 1024 * 1024
        if os.geteuid() != 0:
            self.skipTest("needs root, to give the program a pipe limit of its own")
        if not os.path.exists("/proc/sys/fs/pipe-max-size"):
            self.skipTest("no /proc/sys/fs/pipe-max-size to say the system's limit")
        with open("/proc/sys/fs/pipe-max-size") as file:
            limit = int(file.read()) // 2
        if limit <= STDIN_READ_SIZE:
            self.skipTest("the system's pipe limit is too small to halve and still enlarge to")
        self.write("limit", b"%d\n" % limit)
        # The program runs with the file "limit" mounted over the system's.
        with_limit = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                      'mount --bind "$0" /proc/sys/fs/pipe-max-size && exec "$@"',
                      os.path.join(self.folder, "limit")]
        try:
            shown = subprocess.run(with_limit + ["cat", "/proc/sys/fs/pipe-max-size"],
                                   capture_output=True, timeout=60)
        except FileNotFoundError:
            self.skipTest("needs unshare")
        if shown.stdout != b"%d\n" % limit:
            self.skipTest("cannot mount over the system's pipe limit: %r" % shown.stderr)
        target = min(limit, most_read)
        strace = shutil.which("strace")
        # Each pipe holds this much when the program starts; the rest follows once it has read.
        full = None
        cases = [("twice the limit, one byte queued", 2 * target, 1),
                 ("twice the limit, full", 2 * target, full),
                 ("at the limit, full", target, full),
                 ("past the most read at once, one byte queued", 2 * most_read, 1)]
        for label, asked, queued in cases:
            with self.subTest(label):
                reader, writer = os.pipe()
                try:
                    try:
                        size = fcntl.fcntl(writer, set_pipe_size, asked)
                    except PermissionError:
                        os.close(writer)
                        self.skipTest("a pipe of %d bytes needs CAP_SYS_RESOURCE here" % asked)
                    data = os.urandom(2 * size + 5)
                    queued = size if queued is full else queued
                    os.write(writer, data[:queued])  # fits: the pipe is empty

                    def write_rest():
                        try:
                            waiting, deadline = bytearray(4), time.monotonic() + 60
                            fcntl.ioctl(reader, termios.FIONREAD, waiting)
                            while (int.from_bytes(waiting, sys.byteorder) == queued and
                                   time.monotonic() < deadline):
                                time.sleep(0.01)
                                fcntl.ioctl(reader, termios.FIONREAD, waiting)
                            rest = memoryview(data)[queued:]
                            while rest:
                                rest = rest[os.write(writer, rest):]
                        except OSError:
                            pass  # the reading end has gone; the checks say why
                        finally:
                            os.close(writer)  # the end of the input
                    filler = threading.Thread(target=write_rest)
                    filler.start()
                    log = os.path.join(self.folder, "trace")
                    result = run(["-"], cwd=self.folder, env_extra=self.leaks_off, stdin=reader,
                                 prefix=with_limit + [strace, "-f", "-qq", "-e", "trace=fcntl,read",
                                                      "-e", "signal=none", "-o", log])
                    filler.join(60)
                    self.check(result, digest(data) + b"\n", b"", 0)
                    self.assertGreaterEqual(fcntl.fcntl(reader, get_pipe_size), size)
                    with open(log, "rb") as file:
                        trace = file.read().decode(errors="replace")
                    asked_sizes = re.findall(r"fcntl\(0, F_SETPIPE_SZ, (\d+)\)", trace)
                    self.assertTrue(all(int(new) >= size for new in asked_sizes), trace)
                    read_sizes = {int(n) for n in re.findall(r"\bread\(0, .*, (\d+)\)", trace)}
                    self.assertEqual(read_sizes, {min(size, most_read)}, trace)
                finally:
                    os.close(reader)

    # LeakSanitizer cannot work under a tracer; the rest of AddressSanitizer can.
    leaks_off = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}


class StandardInput(Folder):
    def test_stdin_is_hashed_whatever_the_options(self):
        inputs = [b"", b"abc", bytes(range(256)) * 10 + b"\r\n\0\xff\xfe",
                  os.urandom(3 * 1024 * 1024 + 7)]
        for arguments in (["-"], ["-p", "-"], ["-", "--sequential"], ["--no-parallel", "-"]):
            for data in inputs:
                with self.subTest(arguments=arguments, size=len(data)):
                    self.check(self.run_here(arguments, input=data), digest(data) + b"\n", b"", 0)

    @posix_only
    def test_stdin_that_cannot_be_read_from_is_empty(self):
        with open(os.path.join(self.folder, "write-only"), "wb") as write_only:
            self.check(self.run_here(["-"], stdin=write_only), EMPTY_DIGEST + b"\n", b"", 0)

    @descriptors_closable
    def test_closed_stdin_is_empty(self):
        self.check(self.run_here(["-"], close_descriptors=[0]), EMPTY_DIGEST + b"\n", b"", 0)

    @only_if(lambda: not under_emulator(),
             "a descriptor limit below 3 would bind the emulator's own files")
    @not_under_wine
    @posix_only
    def test_runs_with_fewer_descriptors_allowed_than_are_open(self):
        # Under RLIMIT_NOFILE below 3, start-up cannot ask about descriptors 0-2 in one poll;
        # it asks each one. A dynamically linked program cannot even load its libraries there.
        if PLATFORM != "linux-musl":
            self.skipTest("needs the statically linked program")
        if SANITIZER:
            self.skipTest("the sanitizers' start-up needs descriptors of its own")
        import resource  # POSIX only
        self.write("input", b"abc")
        for limit in (1, 2):
            with self.subTest(limit=limit):
                def lower_limit():
                    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
                with open(os.path.join(self.folder, "input"), "rb") as stdin:
                    completed = subprocess.run(LAUNCHER + [PROGRAM, "-"], stdin=stdin,
                                               capture_output=True,
                                               env=environment(), preexec_fn=lower_limit,
                                               timeout=60)
                self.check(Run(completed), digest(b"abc") + b"\n", b"", 0)

    @posix_only
    def test_stdin_from_a_directory_fails(self):
        descriptor = os.open(self.folder, os.O_RDONLY)
        try:
            result = self.run_here(["-"], stdin=descriptor)
        finally:
            os.close(descriptor)
        self.check(result, b"", expected(error_line("stdin", "directory")), 1)


class StandardStreams(Folder):
    @not_under_wine
    def test_failed_writes_end_abnormally(self):
        reader, writer = os.pipe()
        os.close(reader)  # a reader that has gone: the write fails, and no signal kills the run
        targets = [("pipe", "broken pipe")]
        if os.path.exists("/dev/full"):  # Linux's device whose every write fails
            targets.insert(0, ("/dev/full", "no space"))
        for target, kind in targets:
            for arguments in (["a"], ["a", "b"], ["--sequential", "a", "b"], ["-"]):
                with self.subTest(target=target, arguments=arguments):
                    if target == "pipe":
                        result = self.run_here(arguments, stdout=writer, input=b"x")
                    else:
                        with open(target, "wb") as full:
                            result = self.run_here(arguments, stdout=full, input=b"x")
                    self.assertEqual(result.status, 101)
                    message, rest = report_message(self, result.stderr)
                    pattern = expected(b"failed printing to stdout: ", error_text(kind))
                    self.assertIsNotNone(pattern.fullmatch(message), message)
                    self.assertEqual(rest, HINT)
        os.close(writer)

    @descriptors_closable
    def test_closed_output_streams_discard_quietly(self):
        cases = [
            (["a", "b"], [1], b"", b"", 0),
            (["-"], [1], b"", b"", 0),
            (["a", "missing"], [2], self.line("a"), b"", 1),
            (["--sequential", "missing"], [1], b"", expected(error_line("missing", "missing")), 1),
            (["missing"], [1, 2], b"", b"", 1),
            ([], [2], b"", b"", 2),
        ]
        for arguments, closed, stdout, stderr, status in cases:
            with self.subTest(arguments=arguments, closed=closed):
                result = self.run_here(arguments, close_descriptors=closed, input=b"")
                self.check(result, stdout, stderr, status)

    @posix_only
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
        cases = [(["--sequential", "a", "c", "missing", "b"], self.line("a") + self.line("c")),
                 (["c", "missing", "a"], self.line("c") + self.line("a"))]
        for arguments, lines in cases:
            with self.subTest(arguments=arguments):
                path = os.path.join(self.folder, "out")
                with open(path, "wb") as out:
                    result = self.run_here(arguments, stdout=out)
                self.assertEqual(result.status, 1)
                with open(path, "rb") as out:
                    self.assertEqual(out.read(), lines)

    def test_lines_longer_than_the_buffer_stay_whole(self):
        # A name 200 bytes longer than the buffer where the system takes one that long (macOS
        # takes 1,023 bytes, whose line is still 66 bytes over); on Windows also a path far past
        # the classic 260-character limit.
        length = min(LINE_BUFFER_SIZE + 200, longest_name_allowed(self.folder))
        long_name = self.write_deep(length, b"deep")
        self.assertEqual(len(long_name.encode()), length)
        self.assertGreater(len(self.line(long_name)), LINE_BUFFER_SIZE)
        for arguments in (["a", long_name, "b", long_name], ["--sequential", long_name, "a"]):
            with self.subTest(arguments=arguments):
                lines = b"".join(self.line(name) for name in arguments if not name.startswith("--"))
                self.check(self.run_here(arguments), lines, b"", 0)

    @posix_only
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
                    if PLATFORM == "linux-gnu":  # the static build has no symbol table to ask
                        self.assertIn(b"command_line_arguments", rest)
                else:
                    self.assertEqual(rest, HINT)

    @only_if(lambda: not under_emulator(),
             "an address-space limit would bind the emulator's own reservations")
    @not_under_wine
    @posix_only
    def test_allocation_failure_aborts_with_its_size(self):
        if SANITIZER:
            self.skipTest("a sanitizer reserves far more address space than the limit allows")
        prlimit = shutil.which("prlimit")
        if prlimit is None or not os.path.exists("/proc/self/wchan"):
            self.skipTest("needs prlimit and /proc")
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
        result = self.run_here(["c"], prefix=[prlimit, "--as=%d" % ((size + 4096) * 1024)])
        self.assertEqual(result.status, -signal.SIGABRT)
        self.assertEqual(result.stderr, b"memory allocation of 8388608 bytes failed\n")
        self.assertEqual(result.stdout, b"")


class FaultInjection(Folder):
    """System-call faults injected from outside with strace, on the real program."""

    def setUp(self):
        super().setUp()
        if under_emulator():
            self.skipTest("strace would inject its faults into the emulator's own system calls")
        if not strace_runs_here():
            self.skipTest(NO_STRACE)

    # LeakSanitizer cannot work under a tracer; the rest of AddressSanitizer can.
    leaks_off = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}

    def traced(self, arguments, rules, **options):
        """Runs the program under strace with the given -P/-e rules; the trace goes nowhere."""
        env = dict(self.leaks_off, **options.pop("env_extra", {}))
        return self.run_here(arguments, env_extra=env, prefix=[
            "strace", "-f", "-qq", "-o", "/dev/null", "-e", "signal=none"] + rules, **options)

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_interrupted_calls_that_are_repeated(self):
        self.write("input", b"piped in")
        cases = [
            ("open of a file", ["a"], ["-P", self.path("a"), "-e", "trace=open,openat",
                                       "-e", "inject=open,openat:error=EINTR:when=1"]),
            ("read of stdin", ["-"], ["-P", self.path("input"), "-e", "trace=read",
                                      "-e", "inject=read:error=EINTR:when=1"]),
        ]
        for label, arguments, rules in cases:
            with self.subTest(label):
                with open(self.path("input"), "rb") as stdin:
                    result = self.traced(arguments, rules, stdin=stdin)
                data = b"piped in" if arguments == ["-"] else b"abc"
                self.check(result, digest(data) + b"\n", b"", 0)

    def test_interrupted_write_is_repeated(self):
        out = self.path("out")
        with open(out, "wb") as stdout:
            # Every other write is interrupted, the first one included.
            result = self.traced(["a", "c"], ["-P", out, "-e", "trace=write",
                                              "-e", "inject=write:error=EINTR:when=1+2"],
                                 stdout=stdout)
        self.assertEqual((result.stderr, result.status), (b"", 0))
        with open(out, "rb") as written:
            self.assertEqual(written.read(), self.line("a") + self.line("c"))

    def test_read_failures_of_a_named_file(self):
        # A read is never repeated: even an interrupted one is that file's error.
        for code, text in ((4, "Interrupted system call"), (5, "Input/output error")):
            if PLATFORM == "linux-musl":
                text = {4: "Interrupted system call", 5: "I/O error"}[code]
            name = {4: "EINTR", 5: "EIO"}[code]
            for arguments in (["a"], ["--sequential", "c", "a", "b"], ["c", "a", "b"]):
                with self.subTest(error=name, arguments=arguments):
                    result = self.traced(arguments, ["-P", self.path("a"), "-e", "trace=read",
                                                     "-e", "inject=read:error=%s:when=1" % name])
                    stdout = self.line("c") if "c" in arguments else b""
                    if arguments[0] == "c":
                        stdout += self.line("b")  # the batch goes on past the failed file
                    self.check(result, stdout,
                               b"a: " + text.encode() + b" (os error %d)\n" % code, 1)

    def test_pool_that_cannot_start_its_threads_ends_abnormally(self):
        result = self.traced(["a", "b"], ["-e", "trace=clone,clone3",
                                          "-e", "inject=clone,clone3:error=EAGAIN"])
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.status, 101)
        message, _ = report_message(self, result.stderr)
        self.assertRegex(message, rb"^failed to start worker thread 1 of \d+: .+$")

    def test_pool_size_setting_is_capped(self):
        # Thread creation fails at once, so the message shows how many workers were asked for.
        for setting in ("65536", "99999999999999999999999999"):
            with self.subTest(setting=setting):
                result = self.traced(["a", "b"], ["-e", "trace=clone,clone3",
                                                  "-e", "inject=clone,clone3:error=EAGAIN"],
                                     env_extra={"TAMSO_SHA256_THREADS": setting})
                self.assertEqual((result.status, result.stdout), (101, b""))
                message, _ = report_message(self, result.stderr)
                self.assertRegex(message, rb"^failed to start worker thread 1 of 65535: .+$")

    def test_pool_follows_the_control_group_quota(self):
        # A quota of 1.5 processors, in a control group made for the run, gives one worker
        # where the process may run on two or more.
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("one processor: the quota could not be told from the processor count")
        group = make_cpu_group(self, "tamso_sha256_e2e_%d" % os.getpid(), quota_percent=150)
        try:
            result = run(["a", "b"], cwd=self.folder, env_extra=self.leaks_off, prefix=[
                "sh", "-c", 'echo $$ > "$0" && exec "$@"', os.path.join(group, "cgroup.procs"),
                "strace", "-f", "-qq", "-o", "/dev/null", "-e", "signal=none",
                "-e", "trace=clone,clone3", "-e", "inject=clone,clone3:error=EAGAIN"])
        finally:
            os.rmdir(group)
        self.assertEqual((result.status, result.stdout), (101, b""))
        message, _ = report_message(self, result.stderr)
        self.assertRegex(message, rb"^failed to start worker thread 1 of 1: .+$")

    def test_pool_size_settings_that_are_ignored(self):
        # On one processor the pool has one worker, unless the setting counts; the threads the
        # program starts show which.
        if shutil.which("taskset") is None:
            self.skipTest("needs taskset")

        def threads_started(setting):
            log = self.path("trace")
            env = {} if setting is None else {"TAMSO_SHA256_THREADS": setting}
            env.update(self.leaks_off)
            result = run(["a", "b", "c"], cwd=self.folder, env_extra=env, prefix=[
                "taskset", "-c", str(min(os.sched_getaffinity(0))), "strace", "-f", "-qq", "-o", log,
                "-e", "trace=clone,clone3", "-e", "signal=none"])
            self.check(result, self.line("a") + self.line("b") + self.line("c"), b"", 0)
            with open(log, "rb") as file:
                return sum(1 for line in file if re.search(rb"\bclone3?\(", line))

        default = threads_started(None)
        self.assertEqual(threads_started("3"), default + 2)  # the count can be seen to change
        for setting in ("0", "-3", "abc", "", " 3", "3 ", "+3", "0x10", "3e1"):
            with self.subTest(setting=setting):
                self.assertEqual(threads_started(setting), default)

    def test_file_that_changes_while_it_is_read(self):
        # The second read of the file waits two seconds, and the file changes meanwhile: the
        # digest is of what the reads returned, to the first read of nothing.
        first = os.urandom(READ_SIZE)
        cases = [
            ("grows", lambda path: open(path, "ab").write(b"more"), first + b"tail" + b"more"),
            ("is truncated", lambda path: os.truncate(path, 1000), first),
            ("is removed", os.unlink, first + b"tail"),
        ]
        for label, change, hashed in cases:
            with self.subTest(label):
                self.write("changing", first + b"tail")
                process = subprocess.Popen(
                    ["strace", "-f", "-qq", "-o", "/dev/null", "-P", self.path("changing"),
                     "-e", "trace=read", "-e", "inject=read:delay_enter=2000000:when=2",
                     PROGRAM, "changing"], cwd=self.folder, env=environment(self.leaks_off),
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                threading.Event().wait(1.0)
                change(self.path("changing"))
                out, err = process.communicate(timeout=60)
                self.assertEqual((err, process.returncode), (b"", 0))
                self.assertEqual(out, digest(hashed) + b"\n")


class Limits(Folder):
    @posix_only  # a Windows command line holds 32,767 characters at most
    def test_a_hundred_thousand_arguments(self):
        for arguments in (["a", "c"] * 50000, ["--sequential"] + ["a", "c"] * 50000):
            with self.subTest(mode=arguments[0]):
                # What the system counts against its limit: each string, its end and its pointer.
                size = sum(len(a) + 9 for a in arguments)
                size += sum(len(k) + len(v) + 10 for k, v in environment().items())
                if size > os.sysconf("SC_ARG_MAX"):
                    self.skipTest("this system takes %d bytes of arguments, these need %d"
                                  % (os.sysconf("SC_ARG_MAX"), size))
                result = self.run_here(arguments, timeout=600)
                self.check(result, (self.line("a") + self.line("c")) * 50000, b"", 0)


class WindowsCommandLine(Folder):
    @windows_only
    def test_arguments_round_trip_through_the_command_line(self):
        # Each name reaches the program whole, whatever spaces, quotes and backslashes it holds:
        # its error line shows it exactly as given.
        names = ["has space", "quote\"inside", "back\\slash", "trailing\\", "two\\\\", "\"",
                 "\\\"", "tab\there", " lead", "*.iso"]
        result = self.run_here(names)
        # Which error each gets is the system's (an invalid name, a missing folder, a missing
        # file); that the name came through whole is the point.
        self.check(result, b"", expected(*(Regex(re.escape(name.encode() + b": ") +
                                                 rb"[^\n]*[^\s]\. \(os error \d+\)\n")
                                           for name in names)), 1)

    @windows_only
    def test_empty_argument_is_a_file_name(self):
        result = self.run_here(["", "a"])
        self.assertEqual(result.status, 1)
        self.assertEqual(result.stdout, self.line("a"))
        self.assertTrue(result.stderr.startswith(b": "), result.stderr)
        self.assertRegex(result.stderr, rb"^: [^\n]*[^\s]\. \(os error \d+\)\n$")


def main():
    global PROGRAM, LAUNCHER, PLATFORM, SANITIZER
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--sanitizer", default="")
    parser.add_argument("--platform", default="linux-gnu",
                        choices=["linux-gnu", "linux-musl", "macos", "windows"])
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    LAUNCHER = shlex.split(options.launcher)
    PLATFORM = options.platform
    SANITIZER = options.sanitizer
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    # A case with failing subtests counts once.
    failed = len({getattr(case, "test_case", case).id()
                  for case, _ in result.failures + result.errors})
    passed = result.testsRun - failed - len(result.skipped)
    print("end-to-end (%s): %d passed, %d failed, %d skipped"
          % (PLATFORM, passed, failed, len(result.skipped)))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
