"""kx_swf.read_warc and python3 -m kx_swf over web archives: each movie
record gives what kx_swf.read gives for the movie's bytes, with the "warc"
object and the counts that swftext --jsonl gives for the same archive."""

import gzip
import json
import subprocess
import sys
from pathlib import Path
from typing import List, Tuple

import pytest

import kx_swf

SIGNATURES = (b"FWS", b"CWS", b"ZWS")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, timeout=240,
                          **kwargs)


def swftext_lines(swftext, *arguments) -> List[dict]:
    done = run([str(swftext), "-q", "--jsonl", *arguments])
    assert done.returncode in (0, 1), done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


def build_warc(tool: Path, out: Path, files: List[str], *framing: str
               ) -> Path:
    """files in a web archive, one response record each (make_warc)."""
    done = run([str(tool), *framing, str(out), *files])
    assert done.returncode == 0, done.stderr
    return out


def warc_record(kind: str, uri: str, block: bytes, number: int,
                fields: Tuple[Tuple[str, str], ...] = ()) -> bytes:
    """A WARC/1.1 record as a crawler writes it."""
    head = [("WARC-Type", kind), ("WARC-Target-URI", uri),
            ("WARC-Date", "2010-05-06T07:08:09Z"),
            ("WARC-Record-ID",
             f"<urn:uuid:00000000-0000-4000-8000-{number:012x}>"),
            ("Content-Type", "application/http; msgtype=response"
             if kind in ("response", "revisit")
             else "application/x-shockwave-flash"),
            *fields, ("Content-Length", str(len(block)))]
    text = "WARC/1.1\r\n" + "".join(f"{k}: {v}\r\n" for k, v in head)
    return text.encode() + b"\r\n" + block + b"\r\n\r\n"


def http_chunked(body: bytes, size: int = 100) -> bytes:
    chunks = b"".join(b"%x\r\n" % len(body[i:i + size]) + body[i:i + size] +
                      b"\r\n" for i in range(0, len(body), size))
    return (b"HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash"
            b"\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + b"0\r\n\r\n")


def without_warc(document: dict) -> dict:
    return {key: value for key, value in document.items() if key != "warc"}


def check_against_swftext(archive: Path, swftext) -> List[kx_swf.Movie]:
    """read_warc's movies, their "warc" objects and the counts are what
    swftext --jsonl --summary prints for the archive."""
    reader = kx_swf.read_warc(archive)
    movies = list(reader)
    *records, closing = swftext_lines(swftext, "--summary", str(archive))
    assert [movie.document for movie in movies] == records
    assert [movie.warc for movie in movies] == [r["warc"] for r in records]
    summary = reader.summary
    assert summary is not None and not summary.stopped
    assert json.loads(summary.json_line) == closing
    counts = closing["warc_summary"]
    assert (summary.records, summary.movies, summary.skipped,
            summary.revisits, summary.damaged) == (
        counts["records"], counts["movies"], counts["skipped"],
        counts["revisits"], counts["damaged"])
    return movies


def test_movies_of_a_crawl_are_read_as_their_files(samples, swftext,
                                                   make_warc, tmp_path):
    files = sorted(str(path) for path in samples.glob("*.swf"))
    archive = build_warc(make_warc, tmp_path / "crawl.warc.gz", files,
                         "--chunked-every", "2", "--gzip-every", "3",
                         "--page-every", "2")
    movies = check_against_swftext(archive, swftext)
    assert len(movies) == len(files)
    for movie, path in zip(movies, files):
        alone = kx_swf.read(Path(path).read_bytes(), name=str(archive))
        assert movie.status == alone.status == "ok"
        assert movie.paragraphs == alone.paragraphs
        assert movie.annotated == alone.annotated
        assert movie.links == alone.links
        assert without_warc(movie.document) == alone.document
        assert movie.warc["target_uri"].endswith(Path(path).name)
    plain = build_warc(make_warc, tmp_path / "plain.warc", files, "--plain",
                       "--version", "1.0")
    assert [m.paragraphs for m in kx_swf.read_warc(plain)] == [
        m.paragraphs for m in movies]


def test_digests_revisits_and_damage(samples, swftext, tmp_path):
    brochure = (samples / "brochure.swf").read_bytes()
    members = [
        warc_record("response", "http://a.test/b.swf", http_chunked(brochure),
                    1, (("WARC-Payload-Digest", "sha1:QWERTY"),)),
        warc_record("revisit", "http://a.test/b.swf",
                    b"HTTP/1.1 200 OK\r\n\r\n", 2,
                    (("WARC-Refers-To-Target-URI", "http://a.test/b.swf"),
                     ("WARC-Refers-To-Date", "2009-01-01T00:00:00Z"))),
        warc_record("resource", "file:///lzma.swf",
                    (samples / "lzma.swf").read_bytes(), 3),
        warc_record("response", "http://a.test/cut.swf",
                    http_chunked(brochure), 4),
    ]
    data = b"".join(gzip.compress(member) for member in members)
    archive = tmp_path / "kinds.warc.gz"
    archive.write_bytes(data[:-25])  # the last member cut off
    assert kx_swf.archive_format(archive) == "WARC"
    movies = check_against_swftext(archive, swftext)
    assert [m.status for m in movies] == ["ok", "revisit", "ok", "damaged"]
    assert movies[0].warc["payload_digest"] == "sha1:QWERTY"
    assert movies[0].warc["offset"] == 0
    assert movies[1].warc["refers_to_date"] == "2009-01-01T00:00:00Z"
    assert movies[1].paragraphs == [] and "refers_to_date" not in (
        movies[0].warc)
    assert movies[2].paragraphs == kx_swf.read(samples / "lzma.swf").paragraphs
    assert movies[3].message


def test_leaving_early_options_and_errors(samples, make_warc, tmp_path):
    files = [str(samples / "brochure.swf")] * 6
    archive = build_warc(make_warc, tmp_path / "six.warc.gz", files)
    with kx_swf.read_warc(archive, extensions="none", chunked=True) as reader:
        first = next(reader)
    assert first.extensions == []
    assert first.paragraphs == kx_swf.read(files[0]).paragraphs
    assert reader.summary is not None and reader.summary.stopped
    assert reader.summary.movies < 6, "the reading ended with the loop"
    assert list(reader) == []
    dropped = kx_swf.read_warc(archive)
    next(dropped)
    thread = dropped._reading.helper.thread
    del dropped  # a loop left without close: the reading ends all the same
    thread.join(timeout=30)
    assert not thread.is_alive()
    with pytest.raises(kx_swf.MovieError, match="No such file"):
        list(kx_swf.read_warc(tmp_path / "missing.warc.gz"))
    # A file that is no archive (once one damaged stretch): an error.
    with pytest.raises(kx_swf.MovieError, match="not a web archive"):
        list(kx_swf.read_warc(files[0]))
    with pytest.raises(ValueError, match="bogus"):
        kx_swf.read_warc(archive, extensions=["bogus"])
    assert kx_swf.archive_format(files[0]) is None
    assert kx_swf.archive_format(tmp_path) is None


@pytest.mark.parametrize("form", [[], ["--jsonl", "--summary"], ["--json"],
                                  ["--no-filename"]])
def test_command_line_prints_what_swftext_prints(samples, swftext, make_warc,
                                                 tmp_path, form):
    files = sorted(str(path) for path in samples.glob("*.swf"))
    archive = build_warc(make_warc, tmp_path / "crawl.warc.gz", files,
                         "--page-every", "3")
    cut = tmp_path / "cut.warc.gz"
    cut.write_bytes(archive.read_bytes()[:-30])
    inputs = [str(archive), files[0], str(cut)]
    ours = run([sys.executable, "-m", "kx_swf", *form, *inputs])
    theirs = run([str(swftext), "-q", *form, *inputs])
    assert ours.stdout == theirs.stdout
    assert ours.returncode == theirs.returncode == 0
    assert ours.stderr.replace(b"kx_swf:", b"swftext:") == theirs.stderr
    forced = run([sys.executable, "-m", "kx_swf", "--warc", *form, files[0]])
    assert forced.stdout == run([str(swftext), "-q", "--warc", *form,
                                 files[0]]).stdout


def test_corpus_in_one_archive(corpus, make_warc, tmp_path):
    files = sorted(str(p) for p in corpus.rglob("*") if p.is_file() and
                   p.suffix.lower() == ".swf")
    archive = build_warc(make_warc, tmp_path / "corpus.warc.gz", files,
                         "--chunked-every", "3", "--gzip-every", "4",
                         "--page-every", "50")
    reader = kx_swf.read_warc(archive)
    movies = iter(reader)
    read = damaged = 0
    for path in files:
        data = Path(path).read_bytes()
        if not data.startswith(SIGNATURES):
            continue  # no movie: a record skipped
        movie = next(movies)
        alone = kx_swf.read_document(data, name=str(archive))
        assert without_warc(movie.document) == alone, path
        read += 1
        damaged += alone["status"] == "damaged"
    assert list(movies) == []
    assert reader.summary.movies == read
    assert reader.summary.damaged == damaged, "movies damaged in themselves"
