"""python3 -m kx_swf [--json | --jsonl] [--files-from F] FILE...: what
swftext prints, for movies and for the movies inside web archives.

Text (the default): one paragraph a line, a link's text followed by its
target as "text <target>"; with several inputs each movie starts with a
"==> path <==" line and movies are set apart by a blank line. --json and
--jsonl print swftext's JSON documents. A web archive (WARC, ARC; told by
its content, or every input with --warc) gives each movie it holds, headed
by "==> URI <==" in text and with a "warc" object in JSON; --script-text
adds the strings the scripts show (after the text, a line each; in the
JSON, "script_text"), as swftext --script-text does; --jsonl
--summary adds each archive's counts. A movie that is damaged or cannot
be read gets a line on standard error. Exit status: 0 every input was read
(damaged ones too), 1 some input could not be read, 2 usage error or the
library could not be loaded.
"""

from __future__ import annotations

import argparse
import ctypes
import os
import sys
from typing import Iterator, List, Optional

from . import _capi, _options, _read_raw, archive_format
from ._lines import one_line, path_line, record_name


def _bytes_of(string: _capi.String) -> bytes:
    return ctypes.string_at(string.data, string.size) if string.data else b""


def _say(name: bytes, message: str) -> None:
    """A line on standard error, as swftext writes its messages."""
    sys.stderr.flush()
    sys.stderr.buffer.write(b"kx_swf: " + name + b": " +
                            message.encode("utf-8", "replace") + b"\n")
    sys.stderr.buffer.flush()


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


class _Printer:
    """Prints movies as swftext does, and keeps what the exit status
    needs."""

    def __init__(self, json_form: int, headers: bool, flush: bool) -> None:
        self.json_form = json_form
        self.headers = headers
        self.flush = flush  # one line out for every path in
        self.out = sys.stdout.buffer
        self.failed = False
        self.printed_block = False

    def movie(self, raw: _capi.Movie, name: bytes, header: bytes) -> None:
        """raw under name (for messages, fit for a line), its text after
        header (a path or URI)."""
        if raw.status in (_capi.STATUS_ERROR, _capi.STATUS_DAMAGED):
            self.failed = self.failed or raw.status == _capi.STATUS_ERROR
            _say(name, raw.message.decode("utf-8", "replace"))
        if self.json_form != _capi.JSON_NONE:
            self.out.write(_capi.text_of(raw.json).encode() + b"\n")
            return
        if not raw.filter_ran:
            return
        if self.printed_block:
            self.out.write(b"\n")
        self.printed_block = True
        if self.headers:
            self.out.write(b"==> " + path_line(header) + b" <==\n")
        for i in range(raw.paragraph_count):
            self.out.write(one_line(_bytes_of(raw.annotated[i])) + b"\n")
        # What the scripts show (--script-text) follows, a line each.
        for i in range(raw.script_text_count if raw.script_text else 0):
            self.out.write(one_line(_bytes_of(raw.script_text[i].text)) +
                           b"\n")

    def file(self, path: str, options: _capi.Options) -> None:
        movie = _read_raw(path, None, options)
        try:
            name = os.fsencode(path)
            self.movie(movie.contents, path_line(name), name)
        finally:
            _capi.library().lib.kx_swf_text_movie_free(movie)
        if self.flush:
            self.out.flush()

    def archive(self, path: str, options: _capi.Options,
                summary_line: bool) -> None:
        """The records of a web archive: each movie headed by the address
        it was fetched from, and the archive's counts at the end."""
        failures: List[BaseException] = []
        refused = []  # the archive could not be opened: said already

        def on_record(_user: object, pointer: object) -> int:
            try:
                raw = pointer.contents  # type: ignore[attr-defined]
                warc = raw.warc.contents if raw.warc else None
                if warc is None:  # the archive could not be opened
                    refused.append(True)
                    self.movie(raw, path_line(os.fsencode(path)), b"")
                    return 0
                uri = _bytes_of(warc.target_uri)
                name = record_name(_bytes_of(warc.file),
                                   bool(warc.addressable), warc.offset, uri,
                                   _bytes_of(warc.record_id))
                self.movie(raw, name, uri)
                return 0
            except BaseException as error:  # noqa: B902 - never into C
                failures.append(error)
                return 1

        def on_summary(_user: object, pointer: object) -> None:
            raw = pointer.contents  # type: ignore[attr-defined]
            if summary_line and raw.json.size:
                self.out.write(_capi.text_of(raw.json).encode() + b"\n")
            if raw.error.size and not refused:
                self.failed = True
                _say(path_line(os.fsencode(path)),
                     _capi.text_of(raw.error, "replace"))

        handler = _capi.ArchiveHandler(None, _capi.RECORD_FN(on_record),
                                       _capi.SUMMARY_FN(on_summary))
        lib = _capi.library()
        result = lib.lib.kx_swf_text_read_archive(
            lib.context, os.fsencode(path), ctypes.byref(options),
            ctypes.byref(handler))
        if failures:
            raise failures[0]
        if result != _capi.DONE:
            raise RuntimeError(f"libkx_swf_text refused the call ({result})")
        if self.flush:
            self.out.flush()


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m kx_swf",
        description="The text of Flash movies, as swftext prints it; web "
                    "archives (WARC, ARC) are told by their content.")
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
    parser.add_argument("--warc", action="store_true",
                        help="read every input as a web archive")
    parser.add_argument("--no-filename", action="store_true",
                        help='no "==> path <==" line before each movie')
    parser.add_argument("--script-text", action="store_true",
                        help="add the strings the movies' scripts show")
    parser.add_argument("--summary", action="store_true",
                        help="with --jsonl: each web archive's counts")
    arguments = parser.parse_args(argv)
    if not arguments.files and arguments.files_from is None:
        parser.error("no movies to read: name them, or give --files-from")

    json_form = (_capi.JSON_INDENTED if arguments.json else
                 _capi.JSON_LINE if arguments.jsonl else _capi.JSON_NONE)
    try:
        options = _options(arguments.extensions, arguments.chunked, json_form,
                           script_text=arguments.script_text)
    except OSError as error:
        print(f"kx_swf: {error}", file=sys.stderr)
        return 2
    except ValueError as error:
        print(f"kx_swf: {error}", file=sys.stderr)
        return 2

    several = len(arguments.files) > 1 or arguments.files_from is not None
    printer = _Printer(json_form, several and not arguments.no_filename,
                       arguments.files_from is not None)
    for path in _paths(arguments.files, arguments.files_from):
        if arguments.warc or archive_format(path) is not None:
            # The movies of an archive go by their addresses.
            printer.headers = not arguments.no_filename
            printer.archive(path, options,
                            arguments.summary and arguments.jsonl)
        else:
            printer.headers = several and not arguments.no_filename
            printer.file(path, options)
    printer.out.flush()
    return 1 if printer.failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        # The reader went away (| head): no traceback, no more output.
        sys.stdout = None
        sys.exit(1)
