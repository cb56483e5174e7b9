"""What the Python check scripts share: each check counted and printed, as tests/checks.sh does
for the shell ones."""

import os
import re
import subprocess
import time


class Tally:
    """Counts the checks; summary() gives the closing line, "NAME: N passed, N failed"."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, holds, label, detail=""):
        if holds:
            print("ok: " + label)
            self.passed += 1
        else:
            print("FAIL: " + label + (": " + detail if detail else ""))
            self.failed += 1
        return holds

    def summary(self, name):
        print("%s: %d passed, %d failed" % (name, self.passed, self.failed))
        return self.failed == 0


def owner():
    """The GitHub account that publishes the project: the one line of packaging/owner."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "packaging", "owner"), encoding="utf-8") as setting:
        return setting.read().strip()


def read(path):
    with open(path, "rb") as file:
        return file.read()


def project_version(build):
    """The version CMake filled in from project() in the build folder `build`."""
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_PROJECT_VERSION:STATIC="):
                return line.split("=", 1)[1].strip()
    raise SystemExit("no version in %s/CMakeCache.txt" % build)


def release_heading(version):
    """The heading of the version's section of CHANGELOG.md with the date the packages take from
    it: "## [<version>] - <date>", the section's own date, or for a version not yet released
    ("## [<version>]") the day of the last commit (SOURCE_DATE_EPOCH where set); None where there
    is no such section."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = re.search(r"^## \[%s\](?: - (\d{4}-\d{2}-\d{2}))?$" % re.escape(version),
                      read(os.path.join(root, "CHANGELOG.md")).decode(), re.MULTILINE)
    if not found:
        return None
    date = found.group(1)
    if not date:
        epoch = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
            [os.path.join(root, "scripts", "source-date-epoch")], check=True,
            capture_output=True, text=True).stdout.strip()
        date = time.strftime("%Y-%m-%d", time.gmtime(int(epoch)))
    return "## [%s] - %s" % (version, date)
