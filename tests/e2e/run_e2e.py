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
a line for each case that skipped, with the reason. It exits 1 when a case failed, and when no case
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
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    # A case with failing subtests counts once.
    failed = len({getattr(case, "test_case", case).id()
                  for case, _ in result.failures + result.errors})
    passed = result.testsRun - failed - len(result.skipped)
    print("end-to-end (%s): %d passed, %d failed, %d skipped"
          % (harness.PLATFORM, passed, failed, len(result.skipped)))
    # What did not run, under the count, so that a log that shows only the end shows it.
    for case, reason in result.skipped:
        print("  skipped: %s: %s" % (case.id(), " ".join(reason.split())))
    if result.testsRun == len(result.skipped):
        print("end-to-end (%s): no case ran" % harness.PLATFORM)
        sys.exit(1)
    sys.exit(0 if result.wasSuccessful() else 1)

if __name__ == "__main__":
    main()
