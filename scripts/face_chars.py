#!/usr/bin/env python3
"""Prints every character the program can show, for cutting a face down to it.

The set is read from the program's own sources, so it follows every text that
is added or changed: each character inside a string or character literal of a
source file of the program (tests, benchmarks, fuzz targets and tools are not
the program), plus every printable ASCII character, since numbers and Latin
labels are also made at run time.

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
PREFIXES = ("u8", "u", "U", "L")


def literals(text):
    """Yields the body of every string and character literal in C++ source."""
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif c == "R" and text.startswith('R"', i) and not _ident_before(text, i):
            raw = []
            i = _raw(text, i + 2, raw)
            yield from raw
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1  # a digit separator (1'000), not a literal
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            yield text[i + 1 : j]
            i = j + 1
        else:
            i += 1


def _ident_before(text, i):
    """True when the R at i ends a longer identifier (other than a u8/u/U/L prefix)."""
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] == "_"):
        j -= 1
    return text[j:i] not in ("",) + PREFIXES


def _raw(text, i, out):
    """Reads a raw string whose delimiter starts at i; returns the index after it."""
    open_paren = text.find("(", i)
    if open_paren < 0:
        return len(text)
    close = ")" + text[i:open_paren] + '"'
    end = text.find(close, open_paren + 1)
    if end < 0:
        end = len(text)
    out.append(text[open_paren + 1 : end])
    return end + len(close)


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
            for body in literals(f.read()):
                chars.update(ch for ch in body if ord(ch) >= 0x80)
    return "".join(sorted(chars)), files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--output")
    parser.add_argument("--depfile")
    args = parser.parse_args()
    text, files = shown_characters(args.root)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text + "\n")
        if args.depfile:
            # The folders too, so an added source file reruns it, and the top
            # CMake list, which names every new subsystem folder.
            dirs = {os.path.dirname(p) for p in files}
            dirs.update(os.path.join(args.root, d) for d in PROGRAM_DIRS
                        if os.path.isdir(os.path.join(args.root, d)))
            deps = files + sorted(dirs) + [os.path.join(args.root, "CMakeLists.txt")]
            deps = " ".join(os.path.abspath(p).replace(" ", "\\ ") for p in deps)
            with open(args.depfile, "w", encoding="utf-8") as f:
                f.write(f"{args.output}: {deps}\n")
    else:
        sys.stdout.write(text + "\n")


if __name__ == "__main__":
    main()
