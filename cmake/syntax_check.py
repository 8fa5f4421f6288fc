#!/usr/bin/env python3
"""Runs every C and C++ compile command of a build directory's compile_commands.json with
-fsyntax-only, in parallel: clang's diagnostics (the thread-safety analysis among them) without
code generation or linking. Prints the diagnostics and fails when there is any.

    syntax_check.py BUILD_DIR [JOBS]
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

LAUNCHERS = {"ccache", "sccache"}


def syntax_only(entry):
    args = entry.get("arguments") or shlex.split(entry["command"])
    if os.path.basename(args[0]) in LAUNCHERS:
        args = args[1:]
    out = [args[0]]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        # The object file and the dependency file are not written.
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-MD", "-MMD", "-c"):
            continue
        out.append(arg)
    return out + ["-fsyntax-only"]


def check(entry):
    result = subprocess.run(syntax_only(entry), cwd=entry["directory"], capture_output=True,
                            text=True)
    return entry["file"], result.returncode, result.stderr


def main():
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for path, code, stderr in pool.map(check, entries):
            if code != 0 or stderr:
                failed += 1
                sys.stderr.write(stderr)
    if failed:
        sys.stderr.write(f"syntax check: diagnostics in {failed} of {len(entries)} files\n")
        return 1
    print(f"syntax check: {len(entries)} files clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
