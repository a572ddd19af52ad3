"""Small movies for the Python tests: edit text fields, one paragraph each
(the SWF writer of the C++ tests is not reachable from here)."""

import struct
from typing import List


def _tag(code: int, body: bytes) -> bytes:
    return struct.pack("<HI", (code << 6) | 0x3F, len(body)) + body


def edit_text_movie(paragraphs: List[str], end: bool = True) -> bytes:
    """An FWS movie of version 8 with a DefineEditText (initial text, no
    font) per paragraph; without its End tag when not end."""
    body = b"\x00" + struct.pack("<HH", 0x1800, 1)  # empty RECT, rate, frames
    for number, text in enumerate(paragraphs):
        body += _tag(37, struct.pack("<H", number % 0xFFFF + 1) +
                     b"\x00\x80\x00\x00" + text.encode() + b"\x00")
    if end:
        body += struct.pack("<H", 0)
    return b"FWS\x08" + struct.pack("<I", 8 + len(body)) + body
