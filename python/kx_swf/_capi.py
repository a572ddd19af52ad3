"""The C API of libkx_swf_text.so, as ctypes sees it (kx_swf/text.h).

The library is looked for relative to this package first (where
``cmake --install`` or the build tree put it, written into ``_paths.py``),
then at ``$KX_SWF_TEXT_LIBRARY``, then by the system loader.
"""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import Optional

LIBRARY_NAME = "libkx_swf_text.so.2"

DONE = 0
BAD_ARGUMENT = -1
NO_MEMORY = -2
FAILED = -3
UNKNOWN_FIELD = -4

STATUS_OK, STATUS_NO_TEXT, STATUS_ERROR, STATUS_DAMAGED = 0, 1, 2, 3
STATUS_REVISIT = 4

RAW_CODES = 1 << 0
KEEP_EMPTY = 1 << 1
SCRIPT_TEXT = 1 << 2
JSON_NONE, JSON_LINE, JSON_INDENTED = 0, 1, 2


class Options(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("extensions", ctypes.c_uint32),
        ("stop_every", ctypes.c_uint32),
        ("read_buffer_kib", ctypes.c_uint32),
        ("json", ctypes.c_uint32),
        ("code_page", ctypes.c_uint32),
    ]


class String(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_size_t)]


class Link(ctypes.Structure):
    _fields_ = [("id", ctypes.c_uint32), ("target", String), ("text", String)]


class ScriptString(ctypes.Structure):
    _fields_ = [("text", String), ("sink", ctypes.c_char_p),
                ("as_version", ctypes.c_int32), ("reserved", ctypes.c_uint32)]


class Counts(ctypes.Structure):
    _fields_ = [
        ("characters", ctypes.c_uint64),
        ("paragraphs", ctypes.c_uint64),
        ("links", ctypes.c_uint64),
        ("bytes", ctypes.c_uint64),
    ]


class Warc(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("addressable", ctypes.c_int32),
        ("file", String),
        ("offset", ctypes.c_uint64),
        ("length", ctypes.c_uint64),
        ("record_id", String),
        ("target_uri", String),
        ("date", String),
        ("payload_digest", String),
        ("refers_to_target_uri", String),
        ("refers_to_date", String),
    ]


class Movie(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("status", ctypes.c_int),
        ("file", String),
        ("status_name", ctypes.c_char_p),
        ("message", ctypes.c_char_p),
        ("signature", ctypes.c_char_p),
        ("version", ctypes.c_int32),
        ("stopped", ctypes.c_int32),
        ("filter_ran", ctypes.c_int32),
        ("extensions", ctypes.c_uint32),
        ("paragraphs", ctypes.POINTER(String)),
        ("paragraph_count", ctypes.c_size_t),
        ("annotated", ctypes.POINTER(String)),
        ("links", ctypes.POINTER(Link)),
        ("link_count", ctypes.c_size_t),
        ("errors", ctypes.POINTER(ctypes.c_uint32)),
        ("error_count", ctypes.c_size_t),
        ("counts", Counts),
        ("json", String),
        ("warnings", ctypes.POINTER(String)),
        ("warning_count", ctypes.c_size_t),
        ("warc", ctypes.POINTER(Warc)),
        ("script_text", ctypes.POINTER(ScriptString)),
        ("script_text_count", ctypes.c_size_t),
        ("code_page", ctypes.c_char_p),
        ("code_page_source", ctypes.c_char_p),
    ]


class Paragraph(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
        ("index", ctypes.c_uint64),
        ("text", String),
        ("annotated", String),
        ("links", ctypes.POINTER(Link)),
        ("link_count", ctypes.c_size_t),
        ("characters", ctypes.c_uint64),
    ]


PARAGRAPH_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p,
                                ctypes.POINTER(Paragraph))
LINK_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p,
                           ctypes.POINTER(Link), ctypes.c_uint64)


class Handler(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("reserved", ctypes.c_uint32),
                ("user", ctypes.c_void_p), ("paragraph", PARAGRAPH_FN),
                ("link", LINK_FN)]

    def __init__(self, user: Optional[int], paragraph: PARAGRAPH_FN,
                 link: LINK_FN) -> None:
        super().__init__(ctypes.sizeof(Handler), 0, user, paragraph, link)


class ArchiveSummary(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("stopped", ctypes.c_int32),
        ("file", String),
        ("records", ctypes.c_uint64),
        ("movies", ctypes.c_uint64),
        ("skipped", ctypes.c_uint64),
        ("revisits", ctypes.c_uint64),
        ("damaged", ctypes.c_uint64),
        ("error", String),
        ("json", String),
    ]


RECORD_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p,
                             ctypes.POINTER(Movie))
SUMMARY_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p,
                              ctypes.POINTER(ArchiveSummary))


class ArchiveHandler(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("reserved", ctypes.c_uint32),
                ("user", ctypes.c_void_p), ("record", RECORD_FN),
                ("summary", SUMMARY_FN)]

    def __init__(self, user: Optional[int], record: RECORD_FN,
                 summary: SUMMARY_FN) -> None:
        super().__init__(ctypes.sizeof(ArchiveHandler), 0, user, record,
                         summary)


# The sizes the library's static_asserts fix.
for _struct, _size in ((Options, 28), (String, 16), (Link, 40), (Counts, 32),
                       (Paragraph, 72), (Handler, 32), (Warc, 136),
                       (Movie, 224), (ScriptString, 32),
                       (ArchiveSummary, 96),
                       (ArchiveHandler, 32)):
    assert ctypes.sizeof(_struct) == _size, _struct.__name__


def text_of(string: String, errors: str = "strict") -> str:
    if not string.data:
        return ""
    return ctypes.string_at(string.data, string.size).decode("utf-8", errors)


def _candidates() -> list:
    found = []
    try:
        from . import _paths  # written by the build and the install
        here = Path(__file__).resolve().parent
        found.append(str((here / _paths.LIBRARY_RELATIVE).resolve()))
    except ImportError:
        pass
    from_environment = os.environ.get("KX_SWF_TEXT_LIBRARY")
    if from_environment:
        found.append(from_environment)
    found.append(LIBRARY_NAME)  # the system loader's search
    return found


def _declare(lib: ctypes.CDLL) -> None:
    movie_pp = ctypes.POINTER(ctypes.POINTER(Movie))
    options_p = ctypes.POINTER(Options)
    handler_p = ctypes.POINTER(Handler)
    signatures = {
        "kx_swf_text_options_init": (None, [options_p, ctypes.c_size_t]),
        "kx_swf_text_options_check":
            (ctypes.c_int, [options_p, ctypes.c_char_p, ctypes.c_size_t]),
        "kx_swf_text_extensions_from_names":
            (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint32)]),
        "kx_swf_text_extension_name": (ctypes.c_char_p, [ctypes.c_uint32]),
        "kx_swf_text_context_new":
            (ctypes.c_void_p,
             [ctypes.c_char_p, options_p, ctypes.c_char_p, ctypes.c_size_t]),
        "kx_swf_text_context_free": (None, [ctypes.c_void_p]),
        "kx_swf_text_filter_path": (ctypes.c_char_p, [ctypes.c_void_p]),
        "kx_swf_text_read_path":
            (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, options_p,
                            movie_pp]),
        "kx_swf_text_read_memory":
            (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                            ctypes.c_char_p, options_p, movie_pp]),
        "kx_swf_text_stream_path":
            (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, options_p,
                            handler_p, movie_pp]),
        "kx_swf_text_stream_memory":
            (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                            ctypes.c_char_p, options_p, handler_p, movie_pp]),
        "kx_swf_text_movie_free": (None, [ctypes.POINTER(Movie)]),
        "kx_swf_text_read_archive":
            (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, options_p,
                            ctypes.POINTER(ArchiveHandler)]),
        "kx_swf_text_archive_format": (ctypes.c_char_p, [ctypes.c_char_p]),
        "kx_swf_text_version": (ctypes.c_char_p, []),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    # Newer than the rest: a library without it reads no index.
    if hasattr(lib, "kx_swf_text_read_index"):
        lib.kx_swf_text_read_index.restype = ctypes.c_int
        lib.kx_swf_text_read_index.argtypes = [
            ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
            ctypes.c_char_p, ctypes.c_uint64, ctypes.c_uint64, options_p,
            ctypes.POINTER(ArchiveHandler)]


class Library:
    """The loaded library and one context: the filter loaded once per
    process, shared by every thread."""

    def __init__(self) -> None:
        errors = []
        self.lib: Optional[ctypes.CDLL] = None
        for candidate in _candidates():
            try:
                self.lib = ctypes.CDLL(candidate)
                self.path = candidate
                break
            except OSError as error:
                errors.append(f"{candidate}: {error}")
        if self.lib is None:
            raise OSError("cannot load libkx_swf_text: " + "; ".join(errors))
        _declare(self.lib)
        message = ctypes.create_string_buffer(1024)
        self.context = self.lib.kx_swf_text_context_new(
            None, None, message, len(message))
        if not self.context:
            raise OSError("libkx_swf_text cannot load the filter: " +
                          message.value.decode("utf-8", "replace"))

    def extension_names(self, bits: int = 0xFFFFFFFF) -> list:
        """The names of the extensions among bits that the filter knows, in
        bit order."""
        names = []
        for n in range(32):
            if bits & (1 << n):
                name = self.lib.kx_swf_text_extension_name(1 << n)
                if name is not None:
                    names.append(name.decode())
        return names

    def options(self) -> Options:
        options = Options()
        self.lib.kx_swf_text_options_init(ctypes.byref(options),
                                          ctypes.sizeof(options))
        return options

    def refusal(self, result: int, options: Options) -> Exception:
        """The exception for a call's negative result."""
        if result == NO_MEMORY:
            return MemoryError("libkx_swf_text ran out of memory")
        why = ctypes.create_string_buffer(512)
        if self.lib.kx_swf_text_options_check(ctypes.byref(options), why,
                                              len(why)) != DONE:
            return ValueError(why.value.decode("utf-8", "replace"))
        return RuntimeError(f"libkx_swf_text refused the call ({result})")


_library: Optional[Library] = None
_lock = threading.Lock()


def library() -> Library:
    """The process's library, loaded at the first call."""
    global _library
    if _library is None:
        with _lock:
            if _library is None:
                _library = Library()
    return _library
