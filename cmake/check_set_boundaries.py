#!/usr/bin/env python3
"""Fails when product code reaches from one source tree into another.

    check_set_boundaries.py [REPOSITORY]

The trees are the repository's top directories (the framework core pmf/, the platform
libraries libs/, the core elements plugins/, the four plug-in sets, pmf-ffmpeg/,
pmf-rtsp-server/, tools/). What two trees share is a library with a public header. So:

- a C or C++ include of a file of another tree is allowed only when the file is a library's
  header included as the library installs it (<pmf/video/video.h>, found below a pmf-libs/
  directory or the RTSP server's), or when it lies in the floor (pmf/, libs/), which every tree
  builds on;
- the floor includes nothing above it, not even a library's public header;
- a CMake file names no source path of another tree, nor a module's static library that
  another tree declares (pmf_add_module_library outside a library directory).

Prints each place that breaks a rule and the count, and exits 1 when there is any.
"""
import os
import re
import sys

PRODUCT_TREES = ["pmf", "libs", "plugins", "plugins-brivet", "plugins-oskel", "plugins-teskor",
                 "plugins-vellam", "pmf-ffmpeg", "pmf-rtsp-server", "tools"]
FLOOR = {"pmf", "libs"}
SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# A source path in a CMake file: from the top of the project, or climbing out of the directory.
MODULE_LIBRARY = re.compile(r'pmf_add_module_library\(\s*([\w-]+)')
WORD = re.compile(r'[\w-]+')
CMAKE_PATH = re.compile(r'\$\{(?:PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR|plumora_SOURCE_DIR)\}/'
                        r'([^\s)"]+)|(?<![\w./-])((?:\.\./)+[^\s)"]+)')


def tree_of(root, path):
    return os.path.relpath(path, root).split(os.sep)[0]


def library_roots(root):
    """The directories a library's public headers are included from (<pmf/LIB/...>)."""
    roots = [os.path.join(root, "libs"), os.path.join(root, "pmf-rtsp-server")]
    for tree in PRODUCT_TREES:
        candidate = os.path.join(root, tree, "pmf-libs")
        if os.path.isdir(candidate):
            roots.append(candidate)
    return roots


def resolve(root, lib_roots, including_dir, form, name):
    """The file an include names and whether it was found as a library's public header."""
    if form == '"':
        local = os.path.join(including_dir, name)
        if os.path.isfile(local):
            return local, False
    if name.startswith("pmf/"):
        for lib_root in lib_roots:
            candidate = os.path.join(lib_root, name)
            if os.path.isfile(candidate):
                return candidate, True
    candidate = os.path.join(root, name)
    if os.path.isfile(candidate):
        return candidate, False
    return None, False


def source_files(root):
    for tree in PRODUCT_TREES:
        for directory, subdirs, files in os.walk(os.path.join(root, tree)):
            subdirs.sort()
            for name in sorted(files):
                yield os.path.join(directory, name)


def include_faults(root, lib_roots, path):
    tree = tree_of(root, path)
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target, public = resolve(root, lib_roots, os.path.dirname(path), *match.groups())
            if target is None:
                continue  # a system or generated header
            target_tree = tree_of(root, target)
            if target_tree == tree:
                continue
            if target_tree in FLOOR:
                continue
            if public and tree not in FLOOR:
                continue
            yield number, match.group(2)


def is_cmake(name):
    return name == "CMakeLists.txt" or name.endswith(".cmake")


def module_libraries(root):
    """The static libraries of modules, by target name, with the tree that declares them; those
    of a library directory (pmf-libs/pmf/<lib>, libs/pmf/<lib>) are shared on purpose."""
    libraries = {}
    for path in source_files(root):
        if not is_cmake(os.path.basename(path)):
            continue
        relative = os.path.relpath(path, root)
        if "/pmf-libs/" in relative or tree_of(root, path) in FLOOR:
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            for match in MODULE_LIBRARY.finditer(source.read()):
                libraries[match.group(1)] = tree_of(root, path)
    return libraries


def cmake_faults(root, libraries, path):
    tree = tree_of(root, path)
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            code = line.split("#", 1)[0]
            for word in WORD.findall(code):
                if libraries.get(word, tree) != tree:
                    yield number, word
            for match in CMAKE_PATH.finditer(code):
                top, climbing = match.groups()
                if top is not None:
                    target = os.path.join(root, top)
                else:
                    target = os.path.normpath(os.path.join(os.path.dirname(path), climbing))
                if os.path.commonpath([root, target]) != root or tree_of(root, target) != tree:
                    yield number, match.group(0)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    lib_roots = library_roots(root)
    libraries = module_libraries(root)
    faults = []
    for path in source_files(root):
        name = os.path.basename(path)
        if name.endswith(SOURCE_ENDINGS):
            found = include_faults(root, lib_roots, path)
        elif is_cmake(name):
            found = cmake_faults(root, libraries, path)
        else:
            continue
        for number, what in found:
            faults.append(f"{os.path.relpath(path, root)}:{number}: {what}")
    for fault in faults:
        print(fault)
    print(f"check_set_boundaries: {len(faults)} use(s) of another tree's sources")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
