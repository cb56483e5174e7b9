"""The command line: usage and mixing errors, arguments the program cannot take, a great many
arguments, and names passed through a Windows command line."""

import os
import re

from harness import (HINT, MIXED, USAGE, Regex, ScratchFolderTestCase, environment, expected,
                     posix_only, report_message, windows_only)


class CommandLineErrors(ScratchFolderTestCase):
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


class Limits(ScratchFolderTestCase):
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


class WindowsCommandLine(ScratchFolderTestCase):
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
