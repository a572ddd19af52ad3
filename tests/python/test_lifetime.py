"""The helper threads of read_warc and iter_paragraphs end with their
iterator: leaving a loop early, by break, sys.exit or keeping the iterator
until the program ends, exits cleanly (it used to abort: a daemon thread
inside the library's callback was ended by the interpreter's finalization);
ending a reader early does not read the rest of the movie; and the status of
a streamed movie is there at the end."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import kx_swf
from swf_maker import edit_text_movie

HERE = Path(__file__).resolve().parent


@pytest.fixture(scope="module")
def long_movie(tmp_path_factory) -> Path:
    path = tmp_path_factory.mktemp("movies") / "long.swf"
    path.write_bytes(edit_text_movie([f"line {n}" for n in range(20000)]))
    return path


@pytest.fixture(scope="module")
def crawl(tmp_path_factory, make_warc, samples, long_movie) -> Path:
    out = tmp_path_factory.mktemp("warc") / "crawl.warc.gz"
    files = [str(samples / "brochure.swf")] * 30 + [str(long_movie)]
    done = subprocess.run([str(make_warc), str(out), *files],
                          capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return out


PROGRAMS = {
    "break out of read_warc": """
        for movie in kx_swf.read_warc(CRAWL):
            break
        """,
    "sys.exit in read_warc": """
        for movie in kx_swf.read_warc(CRAWL):
            sys.exit(0)
        """,
    "read_warc reader kept": """
        reader = kx_swf.read_warc(CRAWL)
        next(reader)
        """,
    "iter_paragraphs kept": """
        paragraphs = kx_swf.iter_paragraphs(LONG)
        next(paragraphs)
        """,
    "sys.exit in iter_paragraphs": """
        for paragraph in kx_swf.iter_paragraphs(LONG):
            sys.exit(0)
        """,
    "iter_paragraphs of a kept reader in a thread": """
        import threading
        kept = []
        def start():
            kept.append(kx_swf.iter_paragraphs(LONG))
            next(kept[0])
        worker = threading.Thread(target=start)
        worker.start()
        worker.join()
        """,
}


@pytest.mark.parametrize("program", sorted(PROGRAMS))
def test_leaving_early_exits_cleanly(program, crawl, long_movie):
    code = (f"import sys, kx_swf\nCRAWL = {str(crawl)!r}\n"
            f"LONG = {str(long_movie)!r}\n" +
            textwrap.dedent(PROGRAMS[program]))
    for _ in range(3):  # the abort depended on where the helper was
        done = subprocess.run([sys.executable, "-c", code],
                              capture_output=True, timeout=60,
                              env=dict(os.environ))
        assert done.returncode == 0, (program, done.returncode,
                                      done.stderr.decode()[-2000:])
        assert done.stderr == b"", done.stderr.decode()[-2000:]


def test_ending_early_reads_no_further(tmp_path):
    # Few paragraphs, each long: a batch of them used to be read whole (the
    # movie's rest) before a stop was looked at.
    path = tmp_path / "big.swf"
    path.write_bytes(edit_text_movie(["x" * 300000] * 40))
    with kx_swf.iter_paragraphs(path) as reader:
        assert next(reader).characters == 300000
    assert reader.movie is not None
    assert reader.movie.counts.paragraphs < 40
    assert list(reader) == []  # closed: nothing more

    # Closed before the first paragraph was taken, and dropped unclosed.
    reader = kx_swf.iter_paragraphs(path)
    reader.close()
    assert reader.movie.counts.paragraphs < 40
    reader = kx_swf.iter_paragraphs(path)
    next(reader)
    del reader


def test_status_at_the_end(samples):
    whole = kx_swf.iter_paragraphs(samples / "brochure.swf")
    assert whole.movie is None and whole.status is None  # not yet
    assert len(list(whole)) == 5
    assert whole.status == "ok" and whole.movie.counts.paragraphs == 5
    assert whole.movie.paragraphs == []  # streamed, not kept

    data = (samples / "brochure.swf").read_bytes()
    damaged = kx_swf.iter_paragraphs(data[: len(data) // 2])
    assert [p.text for p in damaged] == kx_swf.read(
        data[: len(data) // 2]).paragraphs
    assert damaged.status == "damaged"
    assert damaged.movie.message

    no_end = kx_swf.iter_paragraphs(edit_text_movie(["a", "b"], end=False))
    assert [p.text for p in no_end] == ["a", "b"]
    assert no_end.status == "ok" and no_end.movie.warnings

    with pytest.raises(kx_swf.MovieError, match="not a SWF"):
        list(kx_swf.iter_paragraphs(b"PK\x03\x04"))
