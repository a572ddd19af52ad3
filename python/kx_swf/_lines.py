"""Lines as swftext prints them, byte for byte (host/text/render.cpp).

Text lines: line breaks inside a paragraph become spaces, every other C0
and C1 control but tab U+FFFD, so that a movie's text cannot steer a
terminal. Names (paths, URIs) in "==>" lines and messages: controls as
backslash escapes ("\\n", "\\x1B") and so every byte that is not part of a
UTF-8 character ("\\xE9"), so that the line stays text.
"""

from __future__ import annotations

import re
from typing import Optional

_SPACE = {b"\n", b"\r", b"\v", b"\f", b"\xc2\x85", b"\xe2\x80\xa8",
          b"\xe2\x80\xa9"}
_CONTROLS = re.compile(rb"[\x00-\x08\x0a-\x1f]|\xc2[\x80-\x9f]|"
                       rb"\xe2\x80[\xa8\xa9]")
_REPLACEMENT = "\ufffd".encode()
_ESCAPES = {0x0A: b"\\n", 0x0D: b"\\r", 0x09: b"\\t"}


def one_line(paragraph: bytes) -> bytes:
    """A paragraph's UTF-8 as one line of text."""
    return _CONTROLS.sub(
        lambda m: b" " if m.group() in _SPACE else _REPLACEMENT, paragraph)


def _character_at(name: bytes, at: int) -> int:
    """The length of the UTF-8 character of U+00A0 or beyond at name[at]
    (no C1 control), or 0."""
    lead = name[at]
    length = 2 if 0xC2 <= lead <= 0xDF else 3 if 0xE0 <= lead <= 0xEF \
        else 4 if 0xF0 <= lead <= 0xF4 else 0
    if not length or at + length > len(name):
        return 0
    try:
        character = name[at:at + length].decode("utf-8")
    except UnicodeDecodeError:
        return 0
    return length if ord(character) >= 0xA0 else 0


def path_line(name: bytes) -> bytes:
    """A path or URI fit for one line."""
    out = bytearray()
    at = 0
    while at < len(name):
        byte = name[at]
        length = _character_at(name, at) if byte >= 0x80 else 0
        if length:
            out += name[at:at + length]
            at += length
            continue
        if 0x20 <= byte < 0x7F:
            out.append(byte)
        else:
            out += _ESCAPES.get(byte, b"\\x%02X" % byte)
        at += 1
    return bytes(out)


def record_name(file: bytes, addressable: bool, offset: int, uri: bytes,
                record_id: Optional[bytes]) -> bytes:
    """What a web archive record's messages call it: "a.warc.gz@1234
    (URI)"; for a record of an archive gzipped whole, whose offset names no
    record alone, "a.warc.gz (URI)" (its id when it has no URI)."""
    name = path_line(file)
    if addressable:
        name += b"@%d" % offset
    which = uri if uri or addressable else (record_id or b"")
    if which:
        name += b" (" + path_line(which) + b")"
    return name
