#!/usr/bin/env python3
"""Measures the text engine's code page detection end to end.

    python3 tools/eval_code_page_detection.py build/default/bin/swftext [N] [--misses]

For each language it writes N Flash 5 movies (default 40) whose edit
fields hold K translated messages (K = 1, 3, 10) in that language's
Windows code page, with nothing in the movie that names the page, reads
them with swftext --jsonl (code-pages on, automatic) and counts how often
the page found is the page written, and how often the text reads as
written (the same whichever page is named where their letters agree). The messages are the translations of
the Debian message catalogs of this machine (/usr/share/locale/LANG/
LC_MESSAGES/*.mo): short interface strings, as Flash sites' text is.
A message the page cannot encode is left out. The seed is fixed.
With --misses, each movie not read as written is printed to stderr: its
language, the page and source reported, the text written and read.
"""
import collections
import gettext
import glob
import json
import random
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

LANGUAGES = [
    ("fr", 1252), ("de", 1252), ("es", 1252), ("pt", 1252), ("it", 1252),
    ("nl", 1252), ("sv", 1252), ("da", 1252), ("fi", 1252), ("is", 1252),
    ("cs", 1250), ("pl", 1250),
    ("hu", 1250), ("ru", 1251), ("uk", 1251), ("bg", 1251), ("el", 1253),
    ("tr", 1254), ("he", 1255), ("ar", 1256), ("lt", 1257), ("lv", 1257),
    ("th", 874), ("ja", 932), ("zh_CN", 936), ("ko", 949), ("zh_TW", 950),
]
CODECS = {932: "cp932", 936: "gbk", 949: "cp949", 950: "cp950"}
SIZES = (1, 3, 10)


def messages(language, page):
    codec = CODECS.get(page, f"cp{page}")
    out = []
    for path in sorted(glob.glob(f"/usr/share/locale/{language}/LC_MESSAGES/*.mo")):
        try:
            with open(path, "rb") as f:
                catalog = gettext.GNUTranslations(f)
        except Exception:
            continue
        for key, text in catalog._catalog.items():
            if not key or not isinstance(text, str):
                continue
            text = " ".join(text.replace("%s", "").replace("%d", "").split())
            if len(text) < 4 or text.isascii():
                continue
            try:
                out.append(text.encode(codec))
            except UnicodeEncodeError:
                pass
    return out


def tag(code, body):
    if len(body) < 63:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 63, len(body)) + body


def movie(fields):
    tags = b""
    for i, text in enumerate(fields):
        body = struct.pack("<H", i + 1) + b"\x00" + bytes([0x80, 0x00])
        tags += tag(37, body + b"\x00" + text.replace(b"\x00", b"") + b"\x00")
    data = b"\x00" + struct.pack("<HH", 0x0C00, 1) + tags + b"\x00\x00"
    return b"FWS\x05" + struct.pack("<I", 8 + len(data)) + data


def main():
    args = [a for a in sys.argv[1:] if a != "--misses"]
    show_misses = len(args) != len(sys.argv) - 1
    swftext = args[0]
    count = int(args[1]) if len(args) > 1 else 40
    rng = random.Random(24)
    folder = Path(tempfile.mkdtemp(prefix="kx_cp_eval_"))
    truth = {}
    for language, page in LANGUAGES:
        pool = messages(language, page)
        if len(pool) < 20:
            print(f"{language}: too few messages ({len(pool)}), left out")
            continue
        for size in SIZES:
            for n in range(count):
                name = f"{language}-{size}-{n}.swf"
                fields = rng.sample(pool, size)
                (folder / name).write_bytes(movie(fields))
                codec = CODECS.get(page, f"cp{page}")
                written = " ".join(f.replace(b"\x00", b"").decode(codec) for f in fields)
                truth[name] = (language, page, size, " ".join(written.split()))
    out = subprocess.run([swftext, "--jsonl", "-q", "-j", "8", "-r", str(folder)],
                         capture_output=True, text=True, check=False).stdout
    right = collections.Counter()
    text_right = collections.Counter()
    seen = collections.Counter()
    wrong = collections.defaultdict(collections.Counter)
    for line in out.splitlines():
        doc = json.loads(line)
        language, page, size, written = truth[Path(doc["file"]).name]
        seen[(language, size)] += 1
        got_text = " ".join(" ".join(doc.get("paragraphs") or []).split())
        text_right[(language, size)] += got_text == written
        if show_misses and got_text != written:
            print(f"{language} {size}: {doc.get('code_page')} ({doc.get('code_page_source')})\n"
                  f"  written: {written}\n  read:    {got_text}", file=sys.stderr)
        got = doc.get("code_page")
        # Detected, or the default where that is the page written.
        if got == f"windows-{page}":
            right[(language, size)] += 1
        else:
            wrong[(language, size)][f"{got} ({doc.get('code_page_source')})"] += 1
    print(f"| language | page | " + " | ".join(f"{s} message{'s' if s > 1 else ''}" for s in SIZES) + " | most common miss |")
    print("|---|---|" + "---|" * len(SIZES) + "---|")
    total_right = total = 0
    for language, page in LANGUAGES:
        if (language, SIZES[0]) not in seen:
            continue
        cells = []
        misses = collections.Counter()
        for size in SIZES:
            n = seen[(language, size)]
            total += n
            total_right += right[(language, size)]
            cells.append(f"{right[(language, size)] / n:.2f}")
            misses.update(wrong[(language, size)])
        miss = misses.most_common(1)[0][0] if misses else ""
        print(f"| {language} | {page} | " + " | ".join(cells) + f" | {miss} |")
    print(f"\n{total_right} of {total} movies ({total_right / total:.1%}) read in the page written")
    print("\nText as written (page right, or a page whose letters agree):\n")
    print(f"| language | page | " + " | ".join(f"{s} message{'s' if s > 1 else ''}" for s in SIZES) + " |")
    print("|---|---|" + "---|" * len(SIZES))
    total_text = western = western_wrong = 0
    for language, page in LANGUAGES:
        if (language, SIZES[0]) not in seen:
            continue
        cells = []
        for size in SIZES:
            n = seen[(language, size)]
            total_text += text_right[(language, size)]
            if page == 1252:
                western += n
                western_wrong += n - text_right[(language, size)]
            cells.append(f"{text_right[(language, size)] / n:.2f}")
        print(f"| {language} | {page} | " + " | ".join(cells) + " |")
    print(f"\n{total_text} of {total} movies ({total_text / total:.1%}) read as written; "
          f"Western (1252) read wrong: {western_wrong} of {western}")


if __name__ == "__main__":
    main()
