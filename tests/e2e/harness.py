"""What the end-to-end cases share: the options of the run, running the program, the texts it is
expected to print, the conditions a case needs, and the test case that gives each test its own
folder.

The platform decides which system texts are expected (glibc's, musl's, macOS's, or the Windows
message table's) and which cases can run at all. Where the suite runs on the program's own system,
the texts come from that system (strerror, FormatMessageW); under wine only their shape is checked.

run_e2e.py sets the options below before any case runs; the cases read them as harness.PLATFORM
and so on, when they run.
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
CHECK_PROGRAM = None  # tamso-sha256-check, beside the program
LAUNCHER = []
PLATFORM = "linux-gnu"
SANITIZER = ""  # the sanitizers the program was built with, if any

USAGE = (b"usage: tamso-sha256 [--no-parallel] <file>...<file>\n"
         b"       tamso-sha256 -   # hash stdin\n")
MIXED = b"mix of files and stdin is not supported\n"
EMPTY_DIGEST = b"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
READ_SIZE = 8 * 1024 * 1024
STDIN_READ_SIZE = 1024 * 1024  # each read of standard input
LINE_BUFFER_SIZE = 1024  # standard output's line buffer (src/cli/line_buffered_writer.h)

# Failures by kind, with their codes on POSIX systems and on Windows (None: caused on Linux
# only).
ERRORS = {
    "missing": (2, 2),           # ENOENT, ERROR_FILE_NOT_FOUND
    "missing folder": (2, 3),    # ENOENT, ERROR_PATH_NOT_FOUND
    "directory": (21, 5),        # EISDIR from the first read; ERROR_ACCESS_DENIED from the open
    "not a directory": (20, 3),  # ENOTDIR, ERROR_PATH_NOT_FOUND
    "permission": (13, 5),       # EACCES, ERROR_ACCESS_DENIED
    "no space": (28, 112),       # ENOSPC, ERROR_DISK_FULL
    "broken pipe": (32, 232),    # EPIPE, ERROR_NO_DATA (a write to a pipe whose reader has gone)
    # Faults injected with strace, so on Linux only.
    "interrupted": (4, None),    # EINTR
    "input/output": (5, None),   # EIO
}

# musl's texts for the codes used here (its wording differs from glibc's for some codes).
MUSL_MESSAGES = {
    2: "No such file or directory", 4: "Interrupted system call", 5: "I/O error",
    13: "Permission denied", 20: "Not a directory", 21: "Is a directory",
    28: "No space left on device", 32: "Broken pipe",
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


def check_program_beside(program):
    """The tamso-sha256-check that stands beside `program` (tamso-sha256-check.exe beside a .exe)."""
    folder, name = os.path.split(program)
    return os.path.join(folder, "tamso-sha256-check" + (".exe" if name.endswith(".exe") else ""))


def run_check(arguments, cwd=None, env_extra=None, stdin=subprocess.DEVNULL, timeout=120,
              input=None):
    """Runs tamso-sha256-check as run() runs the program."""
    command = LAUNCHER + [CHECK_PROGRAM] + [to_bytes(a) for a in arguments]
    if input is not None:
        stdin = None
    completed = subprocess.run(command, cwd=cwd, env=environment(env_extra), stdin=stdin,
                               input=input, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=timeout)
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
# LeakSanitizer cannot work under a tracer; the rest of AddressSanitizer can.
LEAKS_OFF = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}


def longest_name_allowed(folder):
    """The longest name, relative to `folder`, that this system's file calls take. POSIX systems
    limit the name each call is given (PATH_MAX, its closing NUL included), not the path it leads
    to; on Windows the long-path form of the absolute path holds 32,767 characters, its NUL
    included."""
    if os.name == "nt":
        return 32767 - len(host_path(folder)) - 2  # the separator before the name, the NUL
    limit = os.pathconf(folder, "PC_PATH_MAX")
    return limit - 1 if limit > 0 else sys.maxsize  # -1: no limit at all


# The report of an abnormal end: an empty line, the thread and source position (where a foreign
# exception was caught, for one whose throw site is unknown), the message line, then either the
# hint about backtraces or the backtrace itself.
REPORT = (rb"^\nthread '(main|worker \d+)' \(\d+\) ended abnormally at "
          rb"(?P<position>src[\w/\\.-]+):\d+(, where it was caught)?:\n"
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


def report_position(stderr):
    """The source file that the report in `stderr` names, with / between folders."""
    return re.match(REPORT, stderr).group("position").replace(b"\\", b"/")


class ScratchFolderTestCase(unittest.TestCase):
    """Each test gets a fresh folder to work in, holding a few small files; run_here runs the
    program there, and check compares what it did with what is expected."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tamso_sha256_e2e_")
        # A cleanup, not tearDown: it runs too when a subclass's setUp skips the case or fails.
        self.addCleanup(shutil.rmtree, host_path(self.folder), ignore_errors=True)
        self.contents = {"a": b"abc", "b": b"", "c": bytes(range(256)) * 300}
        for name, content in self.contents.items():
            self.write(name, content)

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
