"""Named files: result lines in argument order, names shown as given, files of every size and
kind, and the error lines of files that cannot be read."""

import os
import shutil
import subprocess
import threading

import harness
from harness import (EMPTY_DIGEST, READ_SIZE, ScratchFolderTestCase, digest, environment,
                     error_line, expected, posix_only, run)


class FileModes(ScratchFolderTestCase):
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
        if harness.PLATFORM != "windows":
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


class UnreadableFiles(ScratchFolderTestCase):
    def setUp(self):
        super().setUp()
        os.mkdir(os.path.join(self.folder, "dir"))
        if harness.PLATFORM != "windows":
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
        if harness.PLATFORM != "windows":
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
                completed = subprocess.run(harness.LAUNCHER + [harness.PROGRAM] + arguments, cwd=self.folder,
                                           env=environment(), stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT)
                pattern = expected(*(error_line(name, "missing") if name == "missing"
                                     else self.line(name)
                                     for name in arguments if not name.startswith("--")))
                self.assertIsNotNone(pattern.fullmatch(completed.stdout), completed.stdout)
                self.assertEqual(completed.returncode, 1)

    @posix_only
    def test_unreadable_without_permission(self):
        # A file of mode 0 is refused to any user but root, who reads it all the same: root runs
        # the program as nobody.
        self.write("secret", b"s")
        os.chmod(os.path.join(self.folder, "secret"), 0)
        prefix = []
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("needs setpriv to run the program as another user than root")
            os.chmod(self.folder, 0o755)
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        else:
            try:
                open(os.path.join(self.folder, "secret"), "rb").close()
            except PermissionError:
                pass
            else:
                self.skipTest("this user reads a file of mode 0 all the same")
        result = self.run_here(["secret", "a"], prefix=prefix)
        self.check(result, self.line("a"), expected(error_line("secret", "permission")), 1)
