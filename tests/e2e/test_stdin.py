"""Standard input, hashed as "-": whatever the options, and whatever kind of descriptor it is."""

import os
import subprocess

import harness
from harness import (EMPTY_DIGEST, Run, ScratchFolderTestCase, descriptors_closable, digest,
                     environment, error_line, expected, not_under_wine, only_if, posix_only,
                     under_emulator)


class StandardInput(ScratchFolderTestCase):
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
        if harness.PLATFORM != "linux-musl":
            self.skipTest("needs the statically linked program")
        if harness.SANITIZER:
            self.skipTest("the sanitizers' start-up needs descriptors of its own")
        import resource  # POSIX only
        self.write("input", b"abc")
        for limit in (1, 2):
            with self.subTest(limit=limit):
                def lower_limit():
                    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
                with open(os.path.join(self.folder, "input"), "rb") as stdin:
                    completed = subprocess.run(harness.LAUNCHER + [harness.PROGRAM, "-"], stdin=stdin,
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
