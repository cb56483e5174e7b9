"""tamso-sha256-check: crafted lists run through it and through GNU sha256sum --check (the oracle),
which must agree on standard output byte for byte, on the exit status, and on standard error once
GNU's prefix is off and its system messages are in the program's form; then what the program does
of its own: its command line, its streaming of lines as files are done."""

import errno
import os
import subprocess
import threading
import time

import harness
from harness import only_if, posix_only
from check_oracle import (CONTENTS, NO_ORACLE, CheckTestCase, compare, fill, gnu_sha256sum,
                          make_tree)

oracle_here = only_if(lambda: gnu_sha256sum() is not None, NO_ORACLE)


def case(name, lists, arguments=None, files=None, stdin=None, where="everywhere"):
    """A crafted case: the lists (name to text, its %(NAME)s places filled with digests, see
    check_oracle), the arguments (the lists in order, if not given), files beside the standard
    a, b and c (None makes a folder), bytes for standard input, and where it can run: everywhere,
    or on posix systems only (names Windows cannot hold, modes, bytes that are not UTF-8)."""
    return {"name": name, "lists": lists, "arguments": arguments, "files": files or {},
            "stdin": stdin, "where": where}


# Lines of every form, one per case where the form is the point, several where they interact.
LINE_FORMS = [
    case("two columns", {"l": b"%(a)s  a\n%(b)s  b\n%(c)s  c\n"}),
    case("binary mark", {"l": b"%(a)s *a\n%(c)s *c\n"}),
    case("upper-case digits", {"l": b"%(A)s  a\n"}),
    case("one space", {"l": b"%(a)s a\n%(c)s c\n"}),
    case("one space, then two columns", {"l": b"%(a)s a\n%(c)s  c\n"}),
    case("two columns, then one space", {"l": b"%(a)s  a\n%(c)s c\n"}),
    case("one space before a name that starts with a blank",
         {"l": b"%(a)s a\n%(b)s  b\n"}, files={" b": b""}),
    case("tagged", {"l": b"SHA256 (a) = %(a)s\nSHA256 (c) = %(c)s\n"}),
    case("tagged, tight and with tabs",
         {"l": b"SHA256(a)=%(a)s\nSHA256 (c)\t=\t%(c)s\n\tSHA256 (b) = %(b)s\n"}),
    case("tagged, the name holding parentheses", {"l": b"SHA256 (p (1)) = %(a)s\n"},
         files={"p (1)": b"abc"}),
    case("tagged beside two columns", {"l": b"SHA256 (a) = %(a)s\n%(c)s  c\n%(b)s b\n"}),
    case("CRLF line ends", {"l": b"%(a)s  a\r\n%(c)s  c\r\nSHA256 (b) = %(b)s\r\n"}),
    case("last line without a line feed", {"l": b"%(a)s  a\n%(c)s  c"}),
    case("blank lines and comments", {"l": b"\n# a comment\n%(a)s  a\n\r\n\n#%(c)s  c\n"}),
    case("leading blanks", {"l": b"  %(a)s  a\n\t%(c)s  c\n"}),
    # Windows drops the blanks that end a name, and refuses an empty one as a path not found.
    case("blanks after the name are the name's", {"l": b"%(a)s  a \n"}, where="posix"),
    case("escaped names", {"l": b"\\%(a)s  back\\\\slash\n\\%(c)s  new\\nline\n"
                                b"\\%(b)s  c\\rr\\nn\n\\SHA256 (new\\nline) = %(c)s\n"},
         files={"back\\slash": b"abc", "new\nline": CONTENTS["c"], "c\rr\nn": b""},
         where="posix"),
    case("an escape marks a name without escapes", {"l": b"\\%(a)s  a\n"}),
    case("escapes that are none", {"l": b"\\%(a)s  a\\z\n\\%(a)s  a\\\n\\%(a)s  a\\t\n"
                                        b"\\SHA256 (a\\) = %(a)s\n%(a)s  a\n"}),
    case("a backslash in an unescaped name", {"l": b"%(a)s  x\\ny\n%(a)s  a\\b\n"},
         files={"a\\b": b"abc"}, where="posix"),
    case("a carriage return in an escaped name, unescaped in its line",
         {"l": b"\\%(a)s  x\\ry\n"}, files={"x\ry": b"abc"}, where="posix"),
    case("a NUL byte ends a name", {"l": b"%(a)s  a\0junk\nSHA256 (c\0junk) = %(c)s\n"}),
    case("a NUL byte after the digest", {"l": b"%(a)s\0a\n"}),
    case("an empty name", {"l": b"SHA256 () = %(a)s\n%(a)s  a\n"}, where="posix"),
]

IMPROPER_LINES = [
    case("improper lines among proper ones",
         {"l": b"%(a)s  a\nnot a line\n%(a)s\n%(a)s0  a\n" + b"0" * 63 + b"  a\n"
               b"g" + b"0" * 63 + b"  a\nSHA256 (a) %(a)s\nSHA256 (a) = \nSHA1 (a) = %(a)s\n"
               b"%(a)s  \n%(c)s  c\n"}),
    case("one improper line", {"l": b"%(a)s  a\nx\n"}),
    case("nothing but improper lines", {"l": b"x\ny\n%(a)s\n"}),
    case("an empty list", {"l": b""}),
    case("only blanks and comments", {"l": b"\n# nothing\n\r\n"}),
    case("a list that does not exist", {}, arguments=["nowhere"]),
    case("a folder as the list", {}, arguments=["d"], files={"d": None}, where="posix"),
]

FILES = [
    case("missing files", {"l": b"%(a)s  a\n%(a)s  gone\n%(b)s  gone/below\n%(c)s  gone too\n"},
         where="posix"),
    case("a missing file", {"l": b"%(a)s  gone\n%(a)s  a\n"}),
    case("a folder", {"l": b"%(a)s  d\n%(a)s  a\n"}, files={"d": None}),
    case("below a file", {"l": b"%(a)s  a/below\n"}, where="posix"),
    case("mismatches", {"l": b"%(wrong)s  a\n%(a)s  a\n%(wrong)s  c\n%(wrong)s  b\n"}),
    case("one mismatch", {"l": b"%(a)s  a\n%(wrong)s  c\n"}),
    case("the same file twice", {"l": b"%(a)s  a\n%(c)s  c\n%(a)s  a\n%(wrong)s  a\n"}),
    case("every outcome, counted", {"l": b"%(a)s  a\nx\n%(a)s  gone\n%(wrong)s  c\ny\n"
                                         b"%(a)s  gone\n%(wrong)s  b\n"}),
    case("names with spaces", {"l": b"%(a)s  two words\n%(a)s   leading\n%(a)s  trailing \n"},
         files={"two words": b"abc", " leading": b"abc", "trailing ": b"abc"}, where="posix"),
    case("names with newlines, written escaped",
         {"l": b"\\%(a)s  one\\ntwo\n\\%(wrong)s  one\\ntwo\n\\%(a)s  no\\nsuch\n"},
         files={"one\ntwo": b"abc"}, where="posix"),
    case("names that are not UTF-8", {"l": b"%(a)s  \xff\xfe\n%(a)s  caf\xe9\n%(a)s  \xc3\n"},
         files={b"\xff\xfe": b"abc", b"caf\xe9": b"xyz"}, where="posix"),
    case("UTF-8 names", {"l": "%(a)s  été\n%(a)s  東京\n%(a)s  ∅ missing\n".encode()},
         files={"été": b"abc", "東京": b"abc"}),
    case("names the messages quote",
         {"l": b"%(a)s  it's\n%(a)s  a:b\n%(a)s  #x\n%(a)s  x#\n%(a)s  ~x\n%(a)s  {\n"
               b"%(a)s  a\tb\n%(a)s  a\x01b\n%(a)s  $(x)\n%(a)s  it's #\n%(a)s  \xff\n"
               b"%(a)s  \xc2\x85\n%(a)s  \x7f\n%(a)s  @home\n%(a)s  it's: 'x'\n%(a)s  it's\\\n"
               b"\\%(a)s  it\\nis\n%(a)s  caf\xc3\xa9 *\n"}, where="posix"),
    case("unreadable files", {"l": b"%(a)s  locked\n%(a)s  a\n"}, files={"locked": b"abc"},
         where="posix"),
    case("standard input in a list", {"l": b"%(a)s  -\n%(b)s  -\n%(a)s  a\n"}, stdin=b"abc"),
]

LISTS = [
    case("several lists", {"l1": b"%(a)s  a\nx\n", "l2": b"%(wrong)s  c\n%(b)s  b\n",
                           "l3": b"%(c)s  c\n"}),
    case("several lists, one missing", {"l1": b"%(a)s  a\n", "l3": b"%(c)s  c\n"},
         arguments=["l1", "nowhere", "l3"]),
    case("several lists, one with no proper line", {"l1": b"x\n", "l2": b"%(a)s  a\n"}),
    case("the same list twice", {"l": b"%(a)s  a\n%(wrong)s  c\n"}, arguments=["l", "l"]),
    case("the one-space form holds across lists",
         {"l1": b"%(a)s a\n", "l2": b"%(a)s  a\n%(c)s c\n"}),
    case("the two-column form holds across lists",
         {"l1": b"%(a)s  a\n", "l2": b"%(a)s a\n%(c)s  c\n"}),
    case("standard input as the list", {}, arguments=[], stdin=fill(b"%(a)s  a\n%(c)s  c\n")),
    case("standard input named -", {}, arguments=["-"], stdin=fill(b"%(a)s  a\nx\n")),
    case("standard input among lists", {"l": b"%(c)s  c\n"}, arguments=["l", "-", "l"],
         stdin=fill(b"%(a)s  a\n")),
    case("standard input twice", {}, arguments=["-", "-"], stdin=fill(b"%(a)s  a\n")),
    case("- in standard input's list is improper", {}, arguments=["-"],
         stdin=fill(b"%(a)s  -\n%(a)s  a\n")),
    case("empty standard input", {}, arguments=[], stdin=b""),
    case("a list read as another user cannot", {"l": b"%(a)s  a\n", "locked": b"%(a)s  a\n"},
         arguments=["locked", "l"], where="posix"),
    case("a list named like an option, after --", {"--quiet": b"%(a)s  a\n"},
         arguments=["--", "--quiet"]),
    # Far longer than one read of a list, its lines of many lengths, so that the reads end at
    # every place in a line, and at its end.
    case("a list of many reads", {"l": b"".join(b"#" + b"x" * (i % 97) + b"\n%(a)s  a\n"
                                                for i in range(3000))}),
]

# Every option, alone and where two of them change each other's output.
OPTION_LIST = {"l": b"%(a)s  a\nbad line\n%(wrong)s  c\n%(a)s  gone\n%(b)s  b\n"}
OPTIONS = [
    case(" ".join(arguments), OPTION_LIST, arguments=arguments + ["l"])
    for arguments in [[], ["--quiet"], ["--status"], ["--warn"], ["-w"], ["--strict"],
                      ["--ignore-missing"], ["--status", "--warn"], ["--warn", "--status"],
                      ["--quiet", "--warn"], ["-w", "--quiet"], ["--status", "--quiet"],
                      ["--strict", "--status"], ["--strict", "--warn"],
                      ["--ignore-missing", "--quiet"], ["--ignore-missing", "--status"],
                      ["--stat"], ["--q", "--ign", "--str"], ["-ww"]]
] + [
    case("options after the lists", OPTION_LIST, arguments=["l", "--quiet", "-w"]),
    case("--strict with proper lines only", {"l": b"%(a)s  a\n"}, arguments=["--strict", "l"]),
    case("--strict with an improper line", {"l": b"%(a)s  a\nx\n"},
         arguments=["--strict", "l"]),
    case("--ignore-missing with every file missing", {"l": b"%(a)s  gone\n%(a)s  gone too\n"},
         arguments=["--ignore-missing", "l"]),
    case("--ignore-missing with a file that matched", {"l": b"%(a)s  gone\n%(a)s  a\n"},
         arguments=["--ignore-missing", "l"]),
    case("--ignore-missing with a missing list", {}, arguments=["--ignore-missing", "nowhere"]),
    case("--ignore-missing with a folder", {"l": b"%(a)s  d\n%(a)s  a\n"},
         arguments=["--ignore-missing", "l"], files={"d": None}),
    case("--ignore-missing over several lists", {"l1": b"%(a)s  gone\n", "l2": b"%(a)s  a\n"},
         arguments=["--ignore-missing", "l1", "l2"]),
    case("--status with nothing proper", {"l": b"x\n"}, arguments=["--status", "l"]),
    case("--quiet when all matched", {"l": b"%(a)s  a\n%(c)s  c\n"}, arguments=["--quiet", "l"]),
    case("--warn over several lists", {"l1": b"x\n%(a)s  a\n", "l2": b"\ny\n#\nz\n%(a)s  a\n"},
         arguments=["-w", "l1", "l2"]),
]

CASES = LINE_FORMS + IMPROPER_LINES + FILES + LISTS + OPTIONS


class AgainstGnu(CheckTestCase):
    """Every crafted case, in a folder of its own, through both programs."""

    def run_cases(self, cases):
        for number, crafted in enumerate(cases):
            if crafted["where"] == "posix" and harness.PLATFORM == "windows":
                continue
            with self.subTest(case=crafted["name"]):
                folder = os.path.join(self.folder, "case%d" % number)
                os.mkdir(folder)
                make_tree(folder, dict(CONTENTS))
                make_tree(folder, crafted["files"])
                make_tree(folder, {name: fill(text) for name, text in crafted["lists"].items()})
                for locked in ("locked",):
                    path = os.path.join(folder, locked)
                    if os.path.exists(path):
                        os.chmod(path, 0)
                arguments = crafted["arguments"]
                if arguments is None:
                    arguments = sorted(crafted["lists"])
                compare(self, arguments, folder, input=crafted["stdin"], note=crafted["name"])

    @oracle_here
    def test_line_forms(self):
        self.run_cases(LINE_FORMS)

    @oracle_here
    def test_improper_lines(self):
        self.run_cases(IMPROPER_LINES)

    @oracle_here
    def test_files(self):
        self.run_cases(FILES)

    @oracle_here
    def test_lists(self):
        self.run_cases(LISTS)

    @oracle_here
    def test_options(self):
        self.run_cases(OPTIONS)

    @oracle_here
    def test_sequential_reads_give_the_same_lines(self):
        # --sequential changes only how the files are read.
        crafted = FILES[7]  # every outcome, counted
        make_tree(self.folder, {"l": fill(crafted["lists"]["l"])})
        for arguments in (["--sequential", "l"], ["--sequential", "--quiet", "l"]):
            theirs = compare(self, [a for a in arguments if a != "--sequential"], self.folder)
            ours = harness.run_check(arguments, cwd=self.folder)
            self.assertEqual((ours.stdout, ours.stderr, ours.status),
                             (theirs.stdout, theirs.stderr, theirs.status))


USAGE_HEAD = b"usage: tamso-sha256-check [OPTION]... [LIST]...\n"


class CommandLine(CheckTestCase):
    """The program's own command line, where it is not GNU's: its usage errors, help and version."""

    def test_usage_errors_give_the_usage_text_and_status_2(self):
        cases = [
            (["--frobnicate", "l"], b"unrecognized option '--frobnicate'\n"),
            (["-c", "l"], b"invalid option -- 'c'\n"),
            (["-wq"], b"invalid option -- 'q'\n"),
            (["--s"], b"option '--s' is ambiguous; possibilities: '--status' '--strict' "
                      b"'--sequential'\n"),
            (["--quiet=yes"], b"option '--quiet' doesn't allow an argument\n"),
            (["l", "--nope"], b"unrecognized option '--nope'\n"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = harness.run_check(arguments, cwd=self.folder)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.startswith(message + USAGE_HEAD), result.stderr)
                self.assertIn(b"--ignore-missing", result.stderr)
                self.assertEqual(result.status, 2)

    def test_help_and_version_act_where_they_stand(self):
        for arguments in (["--help"], ["--he", "--nope"], ["l", "--help", "missing"]):
            with self.subTest(arguments=arguments):
                result = harness.run_check(arguments, cwd=self.folder)
                self.assertTrue(result.stdout.startswith(USAGE_HEAD), result.stdout)
                self.assertIn(b"--sequential", result.stdout)
                self.assertEqual((result.stderr, result.status), (b"", 0))
        result = harness.run_check(["--version", "--nope"], cwd=self.folder)
        self.assertRegex(result.stdout, rb"^tamso-sha256-check \d+\.\d+\.\d+\n$")
        self.assertEqual((result.stderr, result.status), (b"", 0))
        # An error before --help is the error.
        self.assertEqual(harness.run_check(["--nope", "--help"], cwd=self.folder).status, 2)

    def test_lines_everywhere(self):
        # What every platform checks without the oracle: the lines of a small list, with a name in
        # UTF-8, a mismatch, a missing file and an improper line.
        make_tree(self.folder, {"été": b"abc"})
        make_tree(self.folder, {"l": fill(b"%(a)s  a\n%(a)s  \xc3\xa9t\xc3\xa9\n%(wrong)s  c\n"
                                          b"%(a)s  gone\nx\n")})
        for arguments in (["l"], ["--sequential", "l"]):
            with self.subTest(arguments=arguments):
                result = harness.run_check(arguments, cwd=self.folder)
                self.check(result, "a: OK\nété: OK\nc: FAILED\ngone: FAILED open or read\n".encode(),
                           harness.expected(
                               b"gone: ", harness.error_text("missing"),
                               b"\nWARNING: 1 line is improperly formatted\n"
                               b"WARNING: 1 listed file could not be read\n"
                               b"WARNING: 1 computed checksum did NOT match\n"), 1)
        make_tree(self.folder, {"ok": fill(b"%(a)s  a\nSHA256 (c) = %(c)s\n")})
        self.check(harness.run_check(["--quiet", "ok"], cwd=self.folder), b"", b"", 0)
        self.check(harness.run_check([], cwd=self.folder, input=fill(b"%(b)s  b\n")),
                   b"b: OK\n", b"", 0)


class Streaming(CheckTestCase):
    """Lines go out as their files are done, in list order, while later files are still unread."""

    @posix_only
    def test_first_lines_come_before_the_last_file_is_read(self):
        # 100,000 entries, the last a FIFO that opens only when this test writes to it: it does so
        # once the first line has arrived, so a program that held its lines back would never end.
        fifo = os.path.join(self.folder, "fifo")
        os.mkfifo(fifo)
        count = 100000
        with open(os.path.join(self.folder, "l"), "wb") as listing:
            listing.write(fill(b"%(a)s  a\n") * count + fill(b"%(a)s  fifo\n"))
        for arguments in (["l"], ["--sequential", "l"]):
            with self.subTest(arguments=arguments):
                process = subprocess.Popen(
                    harness.LAUNCHER + [harness.CHECK_PROGRAM] + arguments, cwd=self.folder,
                    env=harness.environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                lines = []
                first_line = threading.Event()

                def read_lines():
                    for line in process.stdout:
                        lines.append(line)
                        first_line.set()

                reader = threading.Thread(target=read_lines)
                reader.start()
                first_line_came_first = first_line.wait(timeout=60)
                # The FIFO opens for writing once the program has opened it for reading, at its
                # last entry; should the program have ended without, the test stops waiting.
                deadline = time.monotonic() + 120
                while True:
                    try:
                        writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                        break
                    except OSError as error:
                        if error.errno != errno.ENXIO or process.poll() is not None or \
                                time.monotonic() > deadline:
                            raise
                        time.sleep(0.01)
                os.write(writer, b"abc")
                os.close(writer)
                errors = process.stderr.read()
                process.wait(timeout=120)
                reader.join()
                self.assertTrue(first_line_came_first, "no line before the last file was read")
                self.assertEqual(b"".join(lines), b"a: OK\n" * count + b"fifo: OK\n")
                self.assertEqual((errors, process.returncode), (b"", 0))
