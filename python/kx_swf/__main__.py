"""python3 -m kx_swf [--json | --jsonl] [--files-from F] FILE...: what
swftext prints.

Text (the default): one paragraph a line, a link's text followed by its
target as "text <target>"; with several inputs each movie starts with a
"==> path <==" line and movies are set apart by a blank line. --json and
--jsonl print swftext's JSON documents. A movie that is damaged or cannot
be read gets a line on standard error. Exit status: 0 every input was read
(damaged ones too), 1 some input could not be read, 2 usage error or the
library could not be loaded.
"""

from __future__ import annotations

import argparse
import sys
from typing import Iterator, List, Optional

from . import _capi, _options, _read_raw

# Line breaks inside a paragraph become spaces, so that a line is always a
# paragraph (as swftext prints it).
_LINE_BREAKS = str.maketrans({c: " " for c in "\n\r\v\f\x85\u2028\u2029"})


def _paths(files: List[str], files_from: Optional[str]) -> Iterator[str]:
    """The paths named, then those of the list as they arrive (blank lines
    skipped, CR LF line ends taken)."""
    yield from files
    if files_from is None:
        return
    stream = sys.stdin if files_from == "-" else open(
        files_from, encoding="utf-8", errors="surrogateescape")
    with stream:
        for line in stream:
            path = line.rstrip("\r\n")
            if path:
                yield path


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m kx_swf",
        description="The text of Flash movies, as swftext prints it.")
    parser.add_argument("files", nargs="*", metavar="FILE")
    parser.add_argument("--files-from", metavar="FILE",
                        help="read paths from FILE, one a line ('-': stdin)")
    form = parser.add_mutually_exclusive_group()
    form.add_argument("--json", action="store_true",
                      help="one JSON document per movie, indented")
    form.add_argument("--jsonl", action="store_true",
                      help="one JSON document per movie and line")
    parser.add_argument("--extensions", default="all",
                        help="'all', 'none' or names separated by commas")
    parser.add_argument("--chunked", action="store_true",
                        help="stop at every paragraph break and resume")
    arguments = parser.parse_args(argv)
    if not arguments.files and arguments.files_from is None:
        parser.error("no movies to read: name them, or give --files-from")

    json_form = (_capi.JSON_INDENTED if arguments.json else
                 _capi.JSON_LINE if arguments.jsonl else _capi.JSON_NONE)
    try:
        options = _options(arguments.extensions, arguments.chunked, json_form)
    except OSError as error:
        print(f"kx_swf: {error}", file=sys.stderr)
        return 2
    except ValueError as error:
        print(f"kx_swf: {error}", file=sys.stderr)
        return 2

    out = sys.stdout.buffer
    headers = len(arguments.files) > 1 or arguments.files_from is not None
    failed = False
    printed_block = False
    for path in _paths(arguments.files, arguments.files_from):
        movie = _read_raw(path, None, options)
        try:
            raw = movie.contents
            if raw.status in (_capi.STATUS_ERROR, _capi.STATUS_DAMAGED):
                failed = failed or raw.status == _capi.STATUS_ERROR
                message = raw.message.decode("utf-8", "replace")
                print(f"kx_swf: {path}: {message}", file=sys.stderr)
            if json_form != _capi.JSON_NONE:
                out.write(_capi.text_of(raw.json).encode() + b"\n")
                if arguments.files_from is not None:
                    out.flush()  # one line out for every path in
                continue
            if not raw.filter_ran:
                continue
            if printed_block:
                out.write(b"\n")
            printed_block = True
            if headers:
                out.write(b"==> " + path.encode("utf-8", "surrogateescape") +
                          b" <==\n")
            for i in range(raw.paragraph_count):
                line = _capi.text_of(raw.annotated[i]).translate(_LINE_BREAKS)
                out.write(line.encode() + b"\n")
        finally:
            _capi.library().lib.kx_swf_text_movie_free(movie)
    out.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        # The reader went away (| head): no traceback, no more output.
        sys.stdout = None
        sys.exit(1)
