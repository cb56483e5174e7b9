"""What the Python check scripts share: each check counted and printed, as tests/checks.sh does
for the shell ones."""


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


def read(path):
    with open(path, "rb") as file:
        return file.read()
