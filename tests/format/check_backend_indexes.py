#!/usr/bin/env python3
"""The backends' own descriptions stay true: every .cpp of a backend is named
in its index header (the list of its rooms), and every file the feature
checklist atop its platform header names is there. A file added, renamed or
removed without its lines fails here.

    check_backend_indexes.py [REPOSITORY]
"""
import os
import re
import sys

BACKENDS = {
    # folder: (index header, platform header with the checklist)
    "src/platform/gtk": ("gtk_internal.h", "gtk_platform.h"),
    "src/platform/win32": ("win32_internal.h", "win32_platform.h"),
}
# A file name as the comments write one: a path of letters, digits, '_', '-'
# and '/', and one of the extensions a backend's files have.
NAME = re.compile(r"(?<![\w./-])([\w/-]+\.(?:cpp|h|js|css|rc|html|md))\b")


def leading_comment(path):
    """The comment a header opens with, up to its first line of code."""
    lines = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("//"):
                break
            lines.append(line[2:])
    return "".join(lines)


def named(text):
    return set(NAME.findall(text))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    problems = []
    for folder, (index, platform) in BACKENDS.items():
        base = os.path.join(root, folder)
        listed = named(leading_comment(os.path.join(base, index)))
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith(".cpp"):
                    continue
                relative = os.path.relpath(os.path.join(dirpath, name), base)
                if relative not in listed and name not in listed:
                    problems.append("%s/%s is not named in %s" % (folder, relative, index))
        for header in (index, platform):
            for name in sorted(named(leading_comment(os.path.join(base, header)))):
                candidates = [os.path.join(base, name), os.path.join(root, "src", name),
                              os.path.join(root, "src/platform", name), os.path.join(root, name)]
                found = any(os.path.isfile(c) for c in candidates)
                if not found and "/" not in name:
                    found = any(name in files for _, _, files in os.walk(base))
                if not found:
                    problems.append("%s/%s names %s, which is not there" % (folder, header, name))
    for p in problems:
        print("backend index: " + p)
    if not problems:
        print("backend index: every backend file is named in its index, every file named is there")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
