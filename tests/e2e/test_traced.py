"""The program under strace: the system calls it makes to read its input, and how it meets
system-call faults injected from outside."""

import errno
import os
import re
import shutil
import subprocess
import time

import harness
from harness import (ERRORS, LEAKS_OFF, NO_STRACE, READ_SIZE, STDIN_READ_SIZE,
                     ScratchFolderTestCase, digest, environment, error_line, expected,
                     make_cpu_group, only_if, report_message, run, strace_runs_here, traced,
                     under_emulator)


def child_processes(parent):
    """The processes whose parent is `parent`, as /proc lists them now."""
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry, "rb") as stat:
                    fields = stat.read().rsplit(b")", 1)[1].split()  # past the command's name
            except OSError:  # gone meanwhile
                continue
            if int(fields[1]) == parent:
                children.append(int(entry))
    return children


def file_positions(pid, path):
    """The file positions of process `pid`'s descriptors open on `path` (none once it is gone)."""
    positions = []
    try:
        for descriptor in os.listdir("/proc/%d/fd" % pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, descriptor)) != path:
                    continue
                with open("/proc/%d/fdinfo/%s" % (pid, descriptor)) as info:
                    position = re.search(r"^pos:\s*(\d+)$", info.read(), re.M)
                positions.append(int(position.group(1)))
            except OSError:  # closed meanwhile
                continue
    except OSError:
        pass
    return positions


class ReadPattern(ScratchFolderTestCase):
    """Each file is read in reads of the whole buffer until one returns nothing."""

    @traced
    def test_read_count_per_file(self):
        strace = shutil.which("strace")
        sizes = {"empty": 0, "one": 1, "exact": READ_SIZE, "over": READ_SIZE + 1,
                 "three": 2 * READ_SIZE + 5}
        for name, size in sizes.items():
            self.write(name, b"\x5a" * size)
        log = os.path.join(self.folder, "trace")
        result = run(["--sequential"] + list(sizes), cwd=self.folder, env_extra=LEAKS_OFF,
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

    @only_if(lambda: os.path.exists("/proc/sys/kernel/ostype"), "needs Linux's sysctl files")
    @traced
    def test_file_that_refuses_a_full_read_is_asked_again_for_a_page(self):
        # A sysctl file fails every read of the whole buffer with ENOMEM: each is asked again for a
        # page, and the next read asks for the whole buffer again; the next file keeps its reads
        # of the whole buffer.
        strace = shutil.which("strace")
        sysctl = "/proc/sys/kernel/ostype"
        with open(sysctl, "rb") as file:
            ostype = file.read()
        self.write("big", b"\x5a" * (READ_SIZE + 1))
        log = os.path.join(self.folder, "trace")
        result = run(["--sequential", sysctl, "big"], cwd=self.folder, env_extra=LEAKS_OFF,
                     prefix=[strace, "-f", "-qq", "-e", "trace=open,openat,read", "-e", "signal=none",
                             "-o", log])
        self.check(result, b"%s  %s\n%s  big\n" % (digest(ostype), sysctl.encode(),
                                                    digest(b"\x5a" * (READ_SIZE + 1))), b"", 0)
        with open(log, "rb") as file:
            trace = file.read().decode(errors="replace").splitlines()
        for name, wanted in ((sysctl, [(READ_SIZE, "-1 ENOMEM"), (4096, str(len(ostype))),
                                       (READ_SIZE, "-1 ENOMEM"), (4096, "0")]),
                             ("big", [(READ_SIZE, str(READ_SIZE)), (READ_SIZE, "1"),
                                      (READ_SIZE, "0")])):
            opened = next(line for line in trace if '"%s"' % name in line)
            descriptor = opened.rsplit("=", 1)[1].strip()
            reads = [re.search(r", (\d+)\) += (-1 E[A-Z]+|\d+)", line).groups()
                     for line in trace[trace.index(opened) + 1:]
                     if "read(%s," % descriptor in line]
            self.assertEqual([(int(size), returned) for size, returned in reads[:len(wanted)]],
                             wanted, name)

    @only_if(lambda: not under_emulator(),
             "strace would trace and inject into the emulator's own system calls")
    @traced
    def test_read_refused_for_want_of_memory_is_asked_again_once(self):
        # A regular file whose one read is refused with ENOMEM: that read alone is asked again for
        # a page, and the reads after it ask for the whole buffer again. Every read is counted.
        strace = shutil.which("strace")
        data = os.urandom(1024) * (2 * READ_SIZE // 1024) + b"tail!"
        path = os.path.join(self.folder, self.write("file", data))
        refused = (READ_SIZE, "-1 ENOMEM")
        cases = [(1, [refused, (4096, "4096"), (READ_SIZE, str(READ_SIZE)),
                      (READ_SIZE, str(READ_SIZE - 4096 + 5)), (READ_SIZE, "0")]),
                 (3, [(READ_SIZE, str(READ_SIZE)), (READ_SIZE, str(READ_SIZE)), refused,
                      (4096, "5"), (READ_SIZE, "0")])]
        for which, wanted in cases:
            with self.subTest(refused_read=which):
                log = os.path.join(self.folder, "trace")
                result = run([path], cwd=self.folder, env_extra=LEAKS_OFF,
                             prefix=[strace, "-f", "-qq", "-o", log, "-e", "signal=none",
                                     "-P", path, "-e", "trace=read",
                                     "-e", "inject=read:error=ENOMEM:when=%d" % which])
                self.check(result, digest(data) + b"\n", b"", 0)
                with open(log, "rb") as file:
                    trace = file.read().decode(errors="replace").splitlines()
                reads = [re.search(r", (\d+)\) += (-1 E[A-Z]+|\d+)", line).groups()
                         for line in trace if re.search(r"\bread\(", line)]
                self.assertEqual([(int(size), returned) for size, returned in reads], wanted)

    @only_if(lambda: not under_emulator(),
             "strace would trace and inject into the emulator's own system calls")
    @traced
    def test_read_ahead_after_each_full_read_when_one_file_is_read_at_a_time(self):
        # After a read that fills the buffer, the range of the next read is asked for ahead of it,
        # in pieces of 128 KiB, before that read: for one file, for each file in sequential mode,
        # and for each file a pool of one worker reads. A file smaller than the buffer gets no
        # hint, and a hint the system refuses (as it refuses one for a pipe) changes nothing. A
        # pool of several workers asks for no read-ahead at all: files read at once keep the disk
        # busy between them.
        strace = shutil.which("strace")
        piece = 128 * 1024
        contents = {"three": os.urandom(1024) * (2 * READ_SIZE // 1024) + b"tail!",
                    "two": os.urandom(1024) * (READ_SIZE // 1024) + b"tail",
                    "small": b"\x5a" * (READ_SIZE - 1)}
        for name, data in contents.items():
            self.write(name, data)
        one_worker, two_workers = {"TAMSO_SHA256_THREADS": "1"}, {"TAMSO_SHA256_THREADS": "2"}
        # (arguments, pool size setting, strace rules, whether the files are hinted)
        cases = [(["three"], {}, [], True), (["small"], {}, [], True),
                 (["three"], {}, ["-e", "inject=fadvise64:error=ESPIPE"], True),
                 (["three"], {}, ["-e", "inject=fadvise64:error=EIO"], True),
                 (["--sequential", "three", "small", "two"], {}, [], True),
                 (["three", "small", "two"], one_worker, [], True),
                 (["--parallel", "two", "three"], one_worker, [], True),
                 (["three", "small", "two"], two_workers, [], False),
                 (["--parallel", "two", "three"], two_workers, [], False)]
        for arguments, setting, rules, hinted in cases:
            with self.subTest(arguments=arguments, setting=setting, rules=rules):
                names = [name for name in arguments if name in contents]
                paths = [os.path.join(self.folder, name) for name in names]
                log = os.path.join(self.folder, "trace")
                only_these = [option for path in paths for option in ("-P", path)]
                result = run([os.path.join(self.folder, argument) if argument in contents
                              else argument for argument in arguments],
                             cwd=self.folder, env_extra=dict(LEAKS_OFF, **setting),
                             prefix=[strace, "-f", "-qq", "-e", "trace=open,openat,read,fadvise64",
                                     "-e", "signal=none", "-o", log] + only_these + rules)
                if len(paths) == 1:
                    stdout = digest(contents[names[0]]) + b"\n"
                else:
                    stdout = b"".join(digest(contents[name]) + b"  " + path.encode() + b"\n"
                                      for name, path in zip(names, paths))
                self.check(result, stdout, b"", 0)
                with open(log, "rb") as file:
                    trace = file.read().decode(errors="replace").splitlines()
                wanted = {}  # each file's calls as (kind, offset, size): reads by the size asked
                for name in names:
                    calls = []
                    full_reads = len(contents[name]) // READ_SIZE
                    for count in range(1, full_reads + 1):
                        calls.append(("read", None, READ_SIZE))
                        if hinted:
                            calls += [("hint", count * READ_SIZE + start, piece)
                                      for start in range(0, READ_SIZE, piece)]
                    calls += [("read", None, READ_SIZE)] * 2  # the tail, then the end
                    wanted[name] = calls
                if not hinted:
                    # The workers' calls interleave in the trace: no hint among them, and every
                    # read there.
                    self.assertEqual([line for line in trace if "fadvise64(" in line], [])
                    self.assertEqual(len([line for line in trace if re.search(r"\bread\(", line)]),
                                     sum(len(calls) for calls in wanted.values()))
                    continue
                for name, path in zip(names, paths):
                    opened = next(line for line in trace if '"%s"' % path in line)
                    descriptor = opened.rsplit("=", 1)[1].strip()
                    seen = []
                    for line in trace[trace.index(opened) + 1:]:
                        if re.search(r"\bfadvise64\(%s," % descriptor, line):
                            offset, size = re.search(r"fadvise64\(\d+, (\d+), (\d+), "
                                                     r"POSIX_FADV_WILLNEED\)", line).groups()
                            seen.append(("hint", int(offset), int(size)))
                        elif re.search(r"\bread\(%s," % descriptor, line):
                            seen.append(("read", None,
                                         int(re.search(r", (\d+)\)", line).group(1))))
                            if line.rstrip().endswith("= 0"):
                                break
                    self.assertEqual(seen, wanted[name], name)

    @only_if(lambda: not under_emulator(),
             "strace would trace the emulator's own system calls")
    @traced
    def test_stdin_read_sizes(self):
        # A pipe and a file alike are read the same size at a time, and a pipe is left as its
        # writer made it: the program neither asks its size nor changes it.
        strace = shutil.which("strace")
        data = os.urandom(3 * 1024 * 1024 + 5)
        self.write("input", data)
        for label, piped in [("pipe", True), ("file", False)]:
            with self.subTest(label):
                log = os.path.join(self.folder, "trace")
                with open(os.path.join(self.folder, "input"), "rb") as file:
                    options = {"input": data} if piped else {"stdin": file}
                    result = run(["-"], cwd=self.folder, env_extra=LEAKS_OFF,
                                 prefix=[strace, "-f", "-qq", "-e", "trace=fcntl,read",
                                         "-e", "signal=none", "-o", log], **options)
                self.check(result, digest(data) + b"\n", b"", 0)
                with open(log, "rb") as file:
                    trace = file.read().decode(errors="replace")
                self.assertEqual(re.findall(r"fcntl\(0, F_[GS]ETPIPE_SZ", trace), [], trace)
                reads = [int(size) for size in re.findall(r"\bread\(0, .*, (\d+)\)", trace)]
                self.assertEqual(set(reads), {STDIN_READ_SIZE}, trace)


class FaultInjection(ScratchFolderTestCase):
    """System-call faults injected from outside with strace, on the real program."""

    def setUp(self):
        super().setUp()
        if under_emulator():
            self.skipTest("strace would inject its faults into the emulator's own system calls")
        if not strace_runs_here():
            self.skipTest(NO_STRACE)

    def traced(self, arguments, rules, **options):
        """Runs the program under strace with the given -P/-e rules; the trace goes nowhere."""
        env = dict(LEAKS_OFF, **options.pop("env_extra", {}))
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
        for kind in ("interrupted", "input/output"):
            name = errno.errorcode[ERRORS[kind][0]]  # what strace injects it by: EINTR, EIO
            for arguments in (["a"], ["--sequential", "c", "a", "b"], ["c", "a", "b"]):
                with self.subTest(error=name, arguments=arguments):
                    result = self.traced(arguments, ["-P", self.path("a"), "-e", "trace=read",
                                                     "-e", "inject=read:error=%s:when=1" % name])
                    stdout = self.line("c") if "c" in arguments else b""
                    if arguments[0] == "c":
                        stdout += self.line("b")  # the batch goes on past the failed file
                    self.check(result, stdout, expected(error_line("a", kind)), 1)

    def test_pool_that_cannot_start_its_threads_ends_abnormally(self):
        result = self.traced(["a", "b"], ["-e", "trace=clone,clone3",
                                          "-e", "inject=clone,clone3:error=EAGAIN"])
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.status, 101)
        message, _ = report_message(self, result.stderr)
        self.assertRegex(message, rb"^failed to start worker thread 1 of \d+: .+$")

    def test_modes_without_the_pool_start_no_thread(self):
        # With every thread creation failing, what runs on the calling thread alone still prints
        # its digests: one file, files one after another, and standard input.
        no_threads = ["-e", "trace=clone,clone3", "-e", "inject=clone,clone3:error=EAGAIN"]
        cases = [(["a"], b"", digest(self.contents["a"]) + b"\n"),
                 (["--sequential", "a", "c"], b"", self.line("a") + self.line("c")),
                 (["-"], b"piped", digest(b"piped") + b"\n")]
        for arguments, data, stdout in cases:
            with self.subTest(arguments=arguments):
                result = self.traced(arguments, no_threads, input=data)
                self.check(result, stdout, b"", 0)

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
            result = run(["a", "b"], cwd=self.folder, env_extra=LEAKS_OFF, prefix=[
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
            env.update(LEAKS_OFF)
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

    def wait_for_first_read(self, tracer, path, timeout=60):
        """Waits until the program that strace (process `tracer`) started has made its first read
        of `path`: its descriptor for the file stands at the end of one buffer, as /proc shows."""
        path = os.path.realpath(path)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for pid in child_processes(tracer):
                if READ_SIZE in file_positions(pid, path):
                    return
            time.sleep(0.01)
        self.fail("the program made no first read of %s in %d s" % (path, timeout))

    def test_file_that_changes_while_it_is_read(self):
        # The second read of the file waits two seconds, and the file changes meanwhile, once the
        # first read is done: the digest is of what the reads returned, to the first read of
        # nothing.
        first = os.urandom(READ_SIZE)

        def append_more(path):
            with open(path, "ab") as file:
                file.write(b"more")

        cases = [
            ("grows", append_more, first + b"tail" + b"more"),
            ("is truncated", lambda path: os.truncate(path, 1000), first),
            ("is removed", os.unlink, first + b"tail"),
        ]
        for label, change, hashed in cases:
            with self.subTest(label):
                self.write("changing", first + b"tail")
                process = subprocess.Popen(
                    ["strace", "-f", "-qq", "-o", "/dev/null", "-P", self.path("changing"),
                     "-e", "trace=read", "-e", "inject=read:delay_enter=2000000:when=2",
                     harness.PROGRAM, "changing"], cwd=self.folder, env=environment(LEAKS_OFF),
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    self.wait_for_first_read(process.pid, self.path("changing"))
                    change(self.path("changing"))
                except BaseException:
                    process.kill()
                    process.communicate()
                    raise
                out, err = process.communicate(timeout=60)
                self.assertEqual((err, process.returncode), (b"", 0))
                self.assertEqual(out, digest(hashed) + b"\n")
