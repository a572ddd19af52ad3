"""kx_swf.read_warc: the movies inside a web archive (WARC or ARC).

The archive is read by libkx_swf_text as swftext reads it: as one stream,
a record at a time, each payload in memory up to a bound and in a temporary
file beyond. The library calls back for each movie on a helper thread,
which waits while a movie or two is unread, so that memory stays flat for
an archive of any size; the reader ends and joins it (see _helper).
"""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass, field
from typing import Any, Iterator, Optional, Union

from . import (Extensions, Movie, MovieError, _capi, _movie, _options)
from ._helper import END, Helper, HelperIterator

__all__ = ["read_warc", "read_index", "archive_format", "ArchiveReader",
           "ArchiveSummary"]

PathLike = Union[str, "os.PathLike[str]"]

# Movies that may wait for the loop at a time.
_WAITING = 2


@dataclass(frozen=True)
class ArchiveSummary:
    """The counts of an archive, as swftext --jsonl --summary gives them."""
    file: str
    records: int  # every record, the warcinfo and the requests included
    movies: int  # records whose payload is a movie
    skipped: int  # the others, counted only
    revisits: int
    damaged: int  # records cut off or corrupt, and movies found damaged
    error: Optional[str]  # why the archive could not be read to its end
    stopped: bool  # the loop was left before the end
    # swftext's closing line for the archive ({"warc_summary": ...}).
    json_line: str = field(default="", repr=False, compare=False)


def archive_format(path: PathLike) -> Optional[str]:
    """"WARC" or "ARC" when the file at path is a web archive by its first
    bytes (gzip members inflated), as swftext tells them; else None."""
    found = _capi.library().lib.kx_swf_text_archive_format(os.fsencode(path))
    return found.decode() if found is not None else None


class _Reading:
    """The library's reading of one archive on a helper thread, and what
    it hands over. The thread refers to this and not to the ArchiveReader,
    so that a reader dropped in the middle of its loop is collected and
    ends the reading."""

    def __init__(self, path: bytes, options: _capi.Options,
                 index_part: Optional[tuple] = None) -> None:
        self.summary: Optional[ArchiveSummary] = None
        # (select, archives, first_line, end_line): read by the index at
        # path instead.
        self._index_part = index_part
        self._path = path
        self._options = options
        # Kept alive while the library may call them.
        self._handler = _capi.ArchiveHandler(
            None, _capi.RECORD_FN(self._on_record),
            _capi.SUMMARY_FN(self._on_summary))
        self.helper = Helper("kx_swf-archive", self._run, _WAITING)
        self.helper.start()

    def _on_record(self, _user: Any, pointer: Any) -> int:
        helper = self.helper
        try:
            if helper.stop.is_set():
                return 1
            return 0 if helper.hand(_movie(pointer.contents)) else 1
        except BaseException as error:  # noqa: B902 - never into C
            helper.failure.append(error)
            return 1

    def _on_summary(self, _user: Any, pointer: Any) -> None:
        try:
            raw = pointer.contents
            error = _capi.text_of(raw.error, "replace")
            self.summary = ArchiveSummary(
                file=_capi.text_of(raw.file, "surrogateescape"),
                records=raw.records, movies=raw.movies, skipped=raw.skipped,
                revisits=raw.revisits, damaged=raw.damaged,
                error=error or None, stopped=bool(raw.stopped),
                json_line=_capi.text_of(raw.json))
        except BaseException as error:  # noqa: B902 - never into C
            self.helper.failure.append(error)

    def _run(self, _helper: Helper) -> None:
        lib = _capi.library()
        if self._index_part is None:
            result = lib.lib.kx_swf_text_read_archive(
                lib.context, self._path, ctypes.byref(self._options),
                ctypes.byref(self._handler))
        else:
            select, archives, first, end = self._index_part
            result = lib.lib.kx_swf_text_read_index(
                lib.context, self._path, select, archives, first, end,
                ctypes.byref(self._options), ctypes.byref(self._handler))
        if result != _capi.DONE:
            raise lib.refusal(result, self._options)


class ArchiveReader(HelperIterator, Iterator[Movie]):
    """The movies of an archive, in its order: one ``Movie`` per record
    whose payload is a movie, per revisit (status "revisit", no text) and
    per damaged record, each with its ``warc`` fields. ``summary`` holds
    the archive's counts once the loop has ended (None before). Leaving
    the loop early and calling ``close`` (or using the reader in a
    ``with``) ends the reading; ``summary`` then counts what was read."""

    def __init__(self, path: PathLike, options: _capi.Options,
                 index_part: Optional[tuple] = None) -> None:
        self._reading = _Reading(os.fsencode(path), options, index_part)
        self._done = False

    @property
    def summary(self) -> Optional[ArchiveSummary]:
        return self._reading.summary if self._done else None

    def __next__(self) -> Movie:
        if self._done:
            raise StopIteration
        item = self._take()
        if item is END:
            raise StopIteration
        if item.warc is None and item.status == "error":
            # The archive itself could not be opened.
            self._finish()
            raise MovieError(item)
        return item


def read_warc(path: PathLike, *, extensions: Extensions = "all",
              chunked: bool = False) -> ArchiveReader:
    """The movies inside the web archive at path (WARC 1.0 or 1.1, or ARC;
    plain or as gzip members), read as swftext reads them: for every
    record whose payload is a movie, exactly the text ``read`` gives for
    the movie's own bytes. ``extensions`` and ``chunked`` as for ``read``.
    Raises ``MovieError`` when the archive cannot be opened; a record that
    is damaged is a movie of status "damaged", not an error."""
    return ArchiveReader(path, _options(extensions, chunked,
                                        _capi.JSON_LINE))


def read_index(index: PathLike, *, select: str = "swf",
               archives: Optional[PathLike] = None, first_line: int = 0,
               end_line: int = 0, extensions: Extensions = "all",
               chunked: bool = False) -> ArchiveReader:
    """The records a CDX or CDXJ index names, each read alone where its
    entry says, as ``swftext --index --no-dedup`` reads them: the entries
    on lines [first_line, end_line) (end_line 0: to the end) that select
    picks ("swf", "all", "mime:PREFIX", "url:TEXT"), their archives beside
    the index or in the folder archives. Each movie's ``document`` holds
    the entry as "index"; ``summary`` counts the part. Raises
    ``MovieError`` when the index cannot be read, ValueError for a select
    that is none of those."""
    lib = _capi.library().lib
    if not hasattr(lib, "kx_swf_text_read_index"):
        raise OSError("this libkx_swf_text reads no index")
    if not (select in ("swf", "all") or select.startswith(("mime:", "url:"))):
        raise ValueError(f"select {select!r}: none of swf, all, mime:PREFIX,"
                         " url:TEXT")
    part = (select.encode(),
            os.fsencode(archives) if archives is not None else None,
            first_line, end_line)
    return ArchiveReader(index, _options(extensions, chunked,
                                         _capi.JSON_LINE), part)
