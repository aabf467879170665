#!/usr/bin/env python3
"""Prints every character the program can show, for cutting a face down to it.

The set is read from the program's own sources, so it follows every text that
is added or changed: every character beyond ASCII in a source file of the
program (tests, benchmarks, fuzz targets and tools are not the program), plus
every printable ASCII character, since numbers and Latin labels are also made
at run time. Comments are read too: a glyph too many costs a few bytes, a
glyph too few would show as a box.

    scripts/face_chars.py [--root DIR] [--output FILE] [--depfile FILE]

Writes the characters as UTF-8 text on one line (to FILE or standard output).
With --depfile it also writes a make-style list of the files it read, so a
build reruns it whenever one of them changes or a new one appears.
"""
import argparse
import os
import sys

PROGRAM_DIRS = ("base", "platform", "core", "ui", "audio", "speech", "a11y", "app")
SOURCE_SUFFIXES = (".cpp", ".h")


def program_sources(root):
    for top in PROGRAM_DIRS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, name)


def shown_characters(root):
    chars = {chr(c) for c in range(0x20, 0x7F)}
    files = list(program_sources(root))
    for path in files:
        with open(path, encoding="utf-8") as f:
            chars.update(ch for ch in f.read() if ord(ch) >= 0x80)
    return "".join(sorted(chars)), files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--output")
    parser.add_argument("--depfile")
    args = parser.parse_args()
    text, files = shown_characters(args.root)
    if not args.output:
        sys.stdout.write(text + "\n")
        return
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    if args.depfile:
        # The folders too, so an added source file reruns it, and the top CMake
        # list, which names every new subsystem folder.
        dirs = {os.path.dirname(p) for p in files}
        dirs.update(os.path.join(args.root, d) for d in PROGRAM_DIRS
                    if os.path.isdir(os.path.join(args.root, d)))
        deps = files + sorted(dirs) + [os.path.join(args.root, "CMakeLists.txt")]
        deps = " ".join(os.path.abspath(p).replace(" ", "\\ ") for p in deps)
        with open(args.depfile, "w", encoding="utf-8") as f:
            f.write(f"{args.output}: {deps}\n")


if __name__ == "__main__":
    main()
