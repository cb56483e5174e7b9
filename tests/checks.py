"""What the Python check scripts share: each check counted and printed, as tests/checks.sh does
for the shell ones."""

import os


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
