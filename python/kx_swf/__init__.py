"""The text of Flash movies (SWF), read by the kx_swf filter.

    import kx_swf
    movie = kx_swf.read("intro.swf")
    print(movie.text)

``read`` gives a whole ``Movie``; ``iter_paragraphs`` hands the paragraphs
on as the filter reads them, so that memory stays flat for any movie;
``read_warc`` gives the movies inside a web archive (WARC or ARC), one
``Movie`` per record with its ``warc`` fields. The first two
take a path or the bytes of a movie (plain FWS, zlib CWS or LZMA ZWS), and
raise ``MovieError`` for input that cannot be read at all (missing, not a
SWF, a body that unpacks to nothing: ``error.movie`` says why). A damaged
movie is no error: its status is "damaged", its text that up to the damage,
its message what is wrong. The library,
libkx_swf_text.so, is called through ctypes; it loads the filter once per
process and may be used from many threads at once.
"""

from __future__ import annotations

import ctypes
import json
import os
from dataclasses import dataclass, field, replace
from typing import Any, Dict, Iterable, List, Optional, Union

from . import _capi

__all__ = ["read", "read_document", "iter_paragraphs", "read_warc",
           "read_index", "archive_format", "Movie", "Paragraph", "Link",
           "Counts", "ParagraphReader", "ArchiveReader", "ArchiveSummary",
           "MovieError", "ScriptString", "EXTENSIONS", "library_version"]

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]
Extensions = Union[str, Iterable[str]]



def __getattr__(name: str) -> Any:
    # EXTENSIONS: the names of the extensions the filter knows, in the
    # order of their bits (asked of the library when first wanted).
    if name == "EXTENSIONS":
        return tuple(_capi.library().extension_names())
    raise AttributeError(f"module 'kx_swf' has no attribute {name!r}")


@dataclass(frozen=True)
class Link:
    id: int
    target: str
    text: str


@dataclass(frozen=True)
class Counts:
    characters: int
    paragraphs: int
    links: int
    bytes: int


@dataclass(frozen=True)
class Paragraph:
    index: int
    text: str
    #: The paragraph as swftext prints it: each link's text followed by
    #: " <target>".
    annotated: str
    links: List[Link]
    characters: int


@dataclass(frozen=True)
class ScriptString:
    """A string a movie's script shows (docs/script-text.md)."""
    text: str
    # "text", "htmlText", "accessibility name", "accessibility
    # description", "field variable" or "list item"
    sink: str
    as_version: int  # 2: AS1/AS2 actions; 3: AS3


@dataclass(frozen=True)
class Movie:
    file: str
    # "ok", "no-text", "damaged" or "error"; "revisit" for a web archive
    # record that refers to an earlier capture
    status: str
    message: Optional[str]  # why the status is not "ok"
    warnings: List[str]  # what is odd about a movie read whole
    signature: Optional[str]  # "FWS", "CWS", "ZWS"; None when not a SWF
    version: Optional[int]
    extensions: List[str]  # the extensions in force
    paragraphs: List[str]
    annotated: List[str]
    links: List[Link]
    errors: List[int]  # the filter's error codes
    counts: Counts
    #: The web archive record the movie came from, as swftext's "warc"
    #: object (file, offset, length, record_id, target_uri, date,
    #: payload_digest; refers_to_target_uri and refers_to_date for a
    #: revisit); None for a movie read from a path or bytes.
    warc: Optional[Dict[str, Any]] = None
    #: With the code-pages extension, the code page the movie's 8-bit text
    #: was read in ("windows-1254") and how it was chosen ("option", "font
    #: name", "language code", "shift-jis codes", "detected", "default");
    #: None when the movie holds no 8-bit text.
    code_page: Optional[str] = None
    code_page_source: Optional[str] = None
    # swftext's JSON of the movie, as the library wrote it.
    json_line: str = field(default="", repr=False, compare=False)
    #: What the movie's scripts show, when read with script_text=True.
    script_text: List[ScriptString] = field(default_factory=list)

    @property
    def text(self) -> str:
        """The paragraphs, one a line."""
        return "\n".join(self.paragraphs)

    @property
    def document(self) -> Dict[str, Any]:
        """The document swftext --json prints for the movie (empty for the
        movie of a MovieError from iter_paragraphs, which streams)."""
        return json.loads(self.json_line) if self.json_line else {}


class MovieError(Exception):
    """Input that is not a usable movie. ``movie`` holds what was read."""

    def __init__(self, movie: Movie) -> None:
        super().__init__(f"{movie.file}: {movie.message}")
        self.movie = movie


def library_version() -> str:
    return _capi.library().lib.kx_swf_text_version().decode()


def _extension_bits(extensions: Extensions) -> int:
    if isinstance(extensions, str):
        names = extensions
    else:
        names = ",".join(extensions) if extensions else "none"
    bits = ctypes.c_uint32()
    result = _capi.library().lib.kx_swf_text_extensions_from_names(
        names.encode(), ctypes.byref(bits))
    if result != _capi.DONE:
        known = ", ".join(_capi.library().extension_names())
        raise ValueError(f"unknown extension in {names!r}: the names are "
                         f"'all', 'none' or of {known}")
    return bits.value


# Names of the double-byte code pages, beside windows-NNNN and cpNNNN.
_PAGE_ALIASES = {"shift_jis": 932, "shift-jis": 932, "sjis": 932,
                 "gbk": 936, "gb2312": 936, "uhc": 949, "euc-kr": 949,
                 "big5": 950}

CodePage = Union[int, str]


def _code_page(page: CodePage) -> int:
    """The option's number of a code page as swftext --code-page takes it
    (the library refuses a number it does not read)."""
    if isinstance(page, int):
        return page
    name = page.lower()
    if name == "auto":
        return 0
    if name in _PAGE_ALIASES:
        return _PAGE_ALIASES[name]
    for prefix in ("windows-", "cp"):
        if name.startswith(prefix):
            name = name[len(prefix):]
            break
    if not name.isdigit():
        raise ValueError(f"no code page {page!r}")
    return int(name)


def _options(extensions: Extensions, chunked: bool, json_form: int,
             raw_codes: bool = False, keep_empty: bool = False,
             script_text: bool = False,
             code_page: CodePage = "auto") -> _capi.Options:
    options = _capi.library().options()
    options.extensions = _extension_bits(extensions)
    options.code_page = _code_page(code_page)
    options.stop_every = 1 if chunked else 0
    options.json = json_form
    options.flags = ((_capi.RAW_CODES if raw_codes else 0) |
                     (_capi.KEEP_EMPTY if keep_empty else 0) |
                     (_capi.SCRIPT_TEXT if script_text else 0))
    return options


def _links(pointer: Any, count: int) -> List[Link]:
    return [Link(pointer[i].id, _capi.text_of(pointer[i].target),
                 _capi.text_of(pointer[i].text)) for i in range(count)]


def _optional(value: Optional[bytes]) -> Optional[str]:
    return value.decode("utf-8", "replace") if value is not None else None


def _warc(raw: _capi.Movie) -> Optional[Dict[str, Any]]:
    """The "warc" object of swftext's JSON: absent fields are None, and
    offset and length None when they name no record alone."""
    if not raw.warc:
        return None
    warc = raw.warc.contents

    def field_of(string: _capi.String) -> Optional[str]:
        return _capi.text_of(string, "replace") if string.size else None

    origin: Dict[str, Any] = {
        "file": _capi.text_of(warc.file, "surrogateescape"),
        "offset": warc.offset if warc.addressable else None,
        "length": warc.length if warc.addressable else None,
        "record_id": field_of(warc.record_id),
        "target_uri": field_of(warc.target_uri),
        "date": field_of(warc.date),
        "payload_digest": field_of(warc.payload_digest),
    }
    if raw.status == _capi.STATUS_REVISIT:
        origin["refers_to_target_uri"] = field_of(warc.refers_to_target_uri)
        origin["refers_to_date"] = field_of(warc.refers_to_date)
    return origin


def _script_text(raw: _capi.Movie) -> List[ScriptString]:
    if raw.size < _capi.Movie.script_text_count.offset + ctypes.sizeof(
            ctypes.c_size_t):
        return []  # an older library
    return [ScriptString(_capi.text_of(raw.script_text[i].text),
                         raw.script_text[i].sink.decode(),
                         raw.script_text[i].as_version)
            for i in range(raw.script_text_count)]


def _movie(raw: _capi.Movie, paragraphs: Optional[List[str]] = None,
           annotated: Optional[List[str]] = None,
           links: Optional[List[Link]] = None) -> Movie:
    if paragraphs is None:
        paragraphs = [_capi.text_of(raw.paragraphs[i])
                      for i in range(raw.paragraph_count)]
        annotated = [_capi.text_of(raw.annotated[i])
                     for i in range(raw.paragraph_count)]
        links = _links(raw.links, raw.link_count)
    counts = Counts(raw.counts.characters, raw.counts.paragraphs,
                    raw.counts.links, raw.counts.bytes)
    return Movie(
        file=_capi.text_of(raw.file, "surrogateescape"),
        status=raw.status_name.decode(),
        message=_optional(raw.message),
        warnings=[_capi.text_of(raw.warnings[i])
                  for i in range(raw.warning_count)],
        signature=_optional(raw.signature),
        version=raw.version if raw.version >= 0 else None,
        extensions=_capi.library().extension_names(raw.extensions),
        paragraphs=paragraphs,
        annotated=annotated or [],
        links=links or [],
        errors=[raw.errors[i] for i in range(raw.error_count)],
        counts=counts,
        warc=_warc(raw),
        code_page=_optional(raw.code_page),
        code_page_source=_optional(raw.code_page_source),
        json_line=_capi.text_of(raw.json),
        script_text=_script_text(raw),
    )


def _input(source: Source, name: Optional[str]):
    """(path, data, name): what the C call of the source takes. bytes are
    a movie's data, never a path (a path is a str or an os.PathLike, which
    may name a file whose name is not UTF-8)."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
        return None, data, (name or "").encode("utf-8", "surrogateescape")
    if isinstance(source, (str, os.PathLike)):
        return os.fsencode(source), None, None
    raise TypeError("a movie is a path (str or os.PathLike) or its data "
                    "(bytes, bytearray, memoryview), not " +
                    type(source).__name__)


def _as_data(source: Source, movie: Movie) -> Movie:
    """movie, its message saying how bytes are taken when bytes that are no
    movie look like they were meant as a path."""
    if (isinstance(source, (bytes, bytearray, memoryview)) and
            movie.status == "error" and movie.message and
            movie.message.startswith("not a SWF movie")):
        return replace(movie, message=movie.message +
                       "; bytes are read as a movie's data: a path must be "
                       "a str or an os.PathLike (pathlib.Path)")
    return movie


def _read_raw(source: Source, name: Optional[str], options: _capi.Options,
              handler: Optional[_capi.Handler] = None):
    lib = _capi.library()
    path, data, label = _input(source, name)
    out = ctypes.POINTER(_capi.Movie)()
    handler_ref = ctypes.byref(handler) if handler is not None else None
    if path is not None:
        result = (lib.lib.kx_swf_text_stream_path(
            lib.context, path, ctypes.byref(options), handler_ref,
            ctypes.byref(out)) if handler is not None else
            lib.lib.kx_swf_text_read_path(
                lib.context, path, ctypes.byref(options), ctypes.byref(out)))
    else:
        result = (lib.lib.kx_swf_text_stream_memory(
            lib.context, data, len(data), label, ctypes.byref(options),
            handler_ref, ctypes.byref(out)) if handler is not None else
            lib.lib.kx_swf_text_read_memory(
                lib.context, data, len(data), label, ctypes.byref(options),
                ctypes.byref(out)))
    if result != _capi.DONE or not out:
        raise lib.refusal(result, options)
    return out


def _whole(source: Source, name: Optional[str], options: _capi.Options
           ) -> Movie:
    out = _read_raw(source, name, options)
    try:
        return _movie(out.contents)
    finally:
        _capi.library().lib.kx_swf_text_movie_free(out)


def read(source: Source, *, extensions: Extensions = "all",
         chunked: bool = False, name: Optional[str] = None,
         script_text: bool = False,
         code_page: CodePage = "auto") -> Movie:
    """Reads a movie, from a path (a str or an os.PathLike) or from its
    bytes (bytes, bytearray or memoryview: always data, never a path;
    ``name`` is what the result calls them). ``extensions``: "all", "none" or a list of names
    of ``EXTENSIONS``. ``chunked`` stops the filter at every paragraph and
    resumes it, as a viewer paging through does; the text is the same.
    ``script_text`` also reads what the movie's scripts show into
    ``movie.script_text`` (and the JSON's "script_text").
    ``code_page`` (code-pages): the Windows code page of the movie's 8-bit
    text, as a number or a name ("windows-1254", "shift_jis"), or "auto".
    Raises ``MovieError`` when the input cannot be read at all."""
    movie = _as_data(source, _whole(source, name, _options(
        extensions, chunked, _capi.JSON_LINE, script_text=script_text,
        code_page=code_page)))
    if movie.status == "error":
        raise MovieError(movie)
    return movie


def read_document(source: Source, *, extensions: Extensions = "all",
                  chunked: bool = False, name: Optional[str] = None,
                  raw_codes: bool = False, keep_empty: bool = False,
                  script_text: bool = False,
                  code_page: CodePage = "auto") -> Dict[str, Any]:
    """The document swftext --json prints, never raising for the input:
    an unusable movie has status "error" and a message."""
    options = _options(extensions, chunked, _capi.JSON_LINE, raw_codes,
                       keep_empty, script_text, code_page)
    out = _read_raw(source, name, options)
    try:
        return json.loads(_capi.text_of(out.contents.json))
    finally:
        _capi.library().lib.kx_swf_text_movie_free(out)


from ._archive import (ArchiveReader, ArchiveSummary,  # noqa: E402
                       archive_format, read_index, read_warc)
from ._paragraphs import ParagraphReader, iter_paragraphs  # noqa: E402
