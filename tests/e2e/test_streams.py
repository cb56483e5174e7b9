"""Standard output and standard error: failed and closed streams, when lines reach them, long
lines, and the reports of an abnormal end."""

import os
import re
import select
import shutil
import signal
import subprocess
import threading

import harness
from harness import (HINT, LINE_BUFFER_SIZE, ScratchFolderTestCase, descriptors_closable, digest,
                     error_line, error_text, expected, longest_name_allowed, not_under_wine,
                     only_if, posix_only, report_message, report_position, under_emulator)


class StandardStreams(ScratchFolderTestCase):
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
                    # Where the line was written, not the stream's own code.
                    self.assertEqual(report_position(result.stderr), b"src/cli/result_lines.cpp")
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
        process = subprocess.Popen(harness.LAUNCHER + [harness.PROGRAM, "--sequential", "a", "fifo"],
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
                    if harness.PLATFORM == "linux-gnu":  # the static build has no symbol table to ask
                        self.assertIn(b"command_line_arguments", rest)
                else:
                    self.assertEqual(rest, HINT)

    @only_if(lambda: not under_emulator(),
             "an address-space limit would bind the emulator's own reservations")
    @not_under_wine
    @posix_only
    def test_read_buffer_that_cannot_be_had(self):
        if harness.SANITIZER:
            self.skipTest("a sanitizer reserves far more address space than the limit allows")
        prlimit = shutil.which("prlimit")
        if prlimit is None or not os.path.exists("/proc/self/wchan"):
            self.skipTest("needs prlimit and /proc")
        # Blocked in the open of a FIFO, the program has everything but its read buffer: that
        # size plus 4 MiB leaves no room for a file's 8 MiB buffer, which ends the program with the
        # size it asked for, and plus 512 KiB none for standard input's 1 MiB buffer, which is a
        # failed read of standard input like any other.
        os.mkfifo(os.path.join(self.folder, "fifo"))
        process = subprocess.Popen([harness.PROGRAM, "fifo"], cwd=self.folder)
        try:
            size = 0
            for _ in range(200):
                with open("/proc/%d/status" % process.pid) as status:
                    size = int(re.search(r"VmSize:\s+(\d+) kB", status.read()).group(1))
                with open("/proc/%d/wchan" % process.pid) as wchan:
                    waiting_in = wchan.read()
                # The kernel's name for where the open waits: fifo_open, or the wait_for_partner
                # that it calls.
                if "fifo" in waiting_in or "wait_for_partner" in waiting_in:
                    break
                threading.Event().wait(0.05)
        finally:
            process.kill()
            process.wait()
        cases = [
            (["c"], None, 4096, b"memory allocation of 8388608 bytes failed\n", -signal.SIGABRT),
            (["-"], b"abc", 512, b"stdin: out of memory\n", 1)]
        for arguments, data, room_kib, stderr, status in cases:
            with self.subTest(arguments=arguments):
                limit = "--as=%d" % ((size + room_kib) * 1024)
                result = self.run_here(arguments, input=data, prefix=[prlimit, limit])
                self.check(result, b"", stderr, status)
