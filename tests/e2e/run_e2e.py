#!/usr/bin/env python3
"""End-to-end tests: runs the built program as a subprocess and checks its standard output, its
standard error and its exit status byte for byte.

    run_e2e.py --program PATH [--platform linux-gnu|linux-musl|macos|windows]
               [--launcher "wine"] [--sanitizer NAMES] [unittest options]

This script reads the options into the harness (harness.py: running the program, the texts it is
expected to print, the conditions a case needs) and runs the cases, module by module:

    test_command_line.py  usage and mixing errors, arguments, the Windows command line
    test_files.py         named files, read or unreadable
    test_stdin.py         standard input
    test_streams.py       standard output and standard error, abnormal ends
    test_traced.py        the program under strace: its reads, and faults injected into its calls
    test_check.py         tamso-sha256-check (beside the program) against GNU sha256sum --check
    test_check_random.py  the same on random lists, for a bounded time

A case can be named as MODULE.CLASS[.METHOD], e.g. test_files.UnreadableFiles.

The run ends on its count line, "end-to-end (PLATFORM): N passed, N failed, N skipped", and under it
a line for each case that skipped, with the reason, and one for each case that skipped in part (a
subtest of it skipped, another ran). It exits 1 when a case failed, and when no case
ran (all of them skipped, or none was named).
"""

import argparse
import os
import shlex
import sys
import unittest

# The modules beside this script, wherever it is run from; no compiled copies of them are left
# in the source tree.
HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)
sys.dont_write_bytecode = True

import harness
import test_check
import test_check_random
import test_command_line
import test_files
import test_stdin
import test_streams
import test_traced

CASE_MODULES = [test_command_line, test_files, test_stdin, test_streams, test_traced, test_check,
                test_check_random]


def load_tests(loader, tests, pattern):
    """The cases of every module, in the order above (unittest asks this module for them)."""
    return unittest.TestSuite(loader.loadTestsFromModule(module) for module in CASE_MODULES)


class CaseResult(unittest.TextTestResult):
    """Each case's outcome, counted once however many subtests it has: it failed where any part of
    it failed, passed where a part of it passed and none failed, and skipped where it did neither.
    A skip inside a subtest is one of the case's parts, not a case of its own."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.outcomes = {}  # a case's name: what its parts did
        self.skip_reasons = {}  # a case's name: why its parts skipped, each reason once

    def note(self, test, outcome):
        name = getattr(test, "test_case", test).id()
        self.outcomes.setdefault(name, set()).add(outcome)
        return name

    def addSuccess(self, test):
        super().addSuccess(test)
        self.note(test, "passed")

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        self.note(subtest, "passed" if err is None else "failed")

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.note(test, "failed")

    def addError(self, test, err):
        super().addError(test, err)
        self.note(test, "failed")

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self.note(test, "failed")

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self.note(test, "passed")

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        reasons = self.skip_reasons.setdefault(self.note(test, "skipped"), [])
        reason = " ".join(reason.split())
        if reason not in reasons:
            reasons.append(reason)

    def cases(self, verdict):
        return [name for name, outcomes in self.outcomes.items()
                if self.verdict(outcomes) == verdict]

    @staticmethod
    def verdict(outcomes):
        return next(kind for kind in ("failed", "passed", "skipped") if kind in outcomes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--sanitizer", default="")
    parser.add_argument("--platform", default="linux-gnu",
                        choices=["linux-gnu", "linux-musl", "macos", "windows"])
    options, rest = parser.parse_known_args()
    harness.PROGRAM = os.path.abspath(options.program)
    harness.CHECK_PROGRAM = harness.check_program_beside(harness.PROGRAM)
    harness.LAUNCHER = shlex.split(options.launcher)
    harness.PLATFORM = options.platform
    harness.SANITIZER = options.sanitizer
    runner = unittest.TextTestRunner(resultclass=CaseResult, verbosity=2)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, testRunner=runner)
    result = program.result
    passed, failed, skipped = (result.cases(kind) for kind in ("passed", "failed", "skipped"))
    print("end-to-end (%s): %d passed, %d failed, %d skipped"
          % (harness.PLATFORM, len(passed), len(failed), len(skipped)))
    # What did not run, under the count (one line for each case the count calls skipped), so that
    # a log that shows only the end shows it; then what skipped in a case that ran.
    for name in skipped:
        print("  skipped: %s: %s" % (name, "; ".join(result.skip_reasons[name])))
    for name in passed + failed:
        if name in result.skip_reasons:
            print("  skipped in part: %s: %s" % (name, "; ".join(result.skip_reasons[name])))
    if not passed and not failed:
        print("end-to-end (%s): no case ran" % harness.PLATFORM)
        sys.exit(1)
    sys.exit(0 if result.wasSuccessful() and not failed else 1)


if __name__ == "__main__":
    main()
