#!/usr/bin/env python3
"""Refuses includes that climb out of their folder.

A module's headers reach another target only through the include roots of
what it links, so every include names its header from a module root
("main/state.h"). A path with "..", or an absolute one, would reach a header
by its place on disk instead and pass by that rule.

Usage: check_includes.py STAMP SOURCE...  (writes STAMP when every SOURCE passes)
"""
import pathlib
import re
import sys

DIRECTIVE = re.compile(r'^\s*#\s*(?:include|include_next|import)\s*([<"])([^>"]*)[>"]')


def climbs(path: str) -> bool:
    return path.startswith("/") or ".." in pathlib.PurePosixPath(path).parts


def main() -> int:
    stamp, sources = sys.argv[1], sys.argv[2:]
    faults = []
    for source in sources:
        text = pathlib.Path(source).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = DIRECTIVE.match(line)
            if match and climbs(match.group(2)):
                faults.append(f"{source}:{number}: include climbs out of its folder: {match.group(2)}")
    if faults:
        print("\n".join(faults), file=sys.stderr)
        print('Name the header from its module ("main/state.h") and link the module that holds it.',
              file=sys.stderr)
        return 1
    pathlib.Path(stamp).write_text("")
    return 0


if __name__ == "__main__":
    sys.exit(main())
