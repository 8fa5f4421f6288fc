#!/usr/bin/env python3
"""Runs every C and C++ compile command of a build directory's compile_commands.json with
-fsyntax-only, in parallel: clang's diagnostics (the thread-safety analysis among them) without
code generation or linking. Prints the diagnostics and fails when there is any.

    syntax_check.py [--all] BUILD_DIR [JOBS]

Without --all, only the sources that include the lock annotations (pmf/cxx/lock.h, directly or
through other headers of the tree) are checked: the analysis has nothing to say about the rest,
and a full pass costs several times as much.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

LAUNCHERS = {"ccache", "sccache"}


def syntax_only(entry):
    args = entry.get("arguments") or shlex.split(entry["command"])
    # The launcher, run under env(1) with its settings, is not the compiler.
    if os.path.basename(args[0]) == "env":
        args = args[1:]
        while "=" in args[0]:
            args = args[1:]
    if os.path.basename(args[0]) in LAUNCHERS:
        args = args[1:]
    out = [args[0]]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        # The object file and the dependency file are not written. The test programs'
        # precompiled header is left out: each source is checked on the includes it has.
        if arg in ("-o", "-MF", "-MT", "-MQ", "-include-pch"):
            skip = True
            continue
        if arg in ("-MD", "-MMD", "-c"):
            continue
        out.append(arg)
    return out + ["-fsyntax-only"]


INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
LOCK_HEADER = "pmf/cxx/lock.h"


def reaches_lock_header(sources, root):
    """Returns the subset of SOURCES whose includes reach the lock header. Includes are matched
    by path suffix against the tree's headers: an include that could name several headers
    counts as including all of them, so nothing that uses the annotations is left out."""
    headers = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith((".", "build"))]
        for name in filenames:
            if name.endswith(".h"):
                path = os.path.join(dirpath, name)
                headers.setdefault(name, []).append(path)

    def resolve(spelling):
        return [h for h in headers.get(os.path.basename(spelling), [])
                if h.endswith("/" + spelling)]

    memo = {}

    def reaches(path):
        if path in memo:
            return memo[path]
        memo[path] = False  # include cycles end here
        try:
            with open(path, errors="replace") as f:
                text = f.read()
        except OSError:
            return False
        found = False
        for spelling in INCLUDE.findall(text):
            if spelling.endswith(LOCK_HEADER) or any(reaches(h) for h in resolve(spelling)):
                found = True
                break
        memo[path] = found
        return found

    return [s for s in sources if reaches(s)]


def check(entry):
    result = subprocess.run(syntax_only(entry), cwd=entry["directory"], capture_output=True,
                            text=True)
    return entry["file"], result.returncode, result.stderr


def main():
    args = sys.argv[1:]
    check_all = "--all" in args
    args = [a for a in args if a != "--all"]
    build = args[0]
    jobs = int(args[1]) if len(args) > 1 else os.cpu_count()
    with open(os.path.join(build, "compile_commands.json")) as f:
        # Not the command that builds the precompiled header: its sources are checked each
        # where they are included.
        entries = [e for e in json.load(f) if "-emit-pch" not in e.get("command", "")]
    if not check_all:
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        wanted = set(reaches_lock_header([e["file"] for e in entries], root))
        entries = [e for e in entries if e["file"] in wanted]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for path, code, stderr in pool.map(check, entries):
            if code != 0 or stderr:
                failed += 1
                sys.stderr.write(stderr or f"{path}: the compiler ended with {code}, saying nothing\n")
    if failed:
        sys.stderr.write(f"syntax check: diagnostics in {failed} of {len(entries)} files\n")
        return 1
    print(f"syntax check: {len(entries)} files clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
