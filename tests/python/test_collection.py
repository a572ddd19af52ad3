"""swftext --index over a collection: each record read alone where a CDX or
CDXJ index says, with the results of a full scan; each payload once; a
missing archive; and a wget crawl of a site served here, with the CDX wget
writes for it."""

import http.server
import json
import os
import shutil
import subprocess
import threading
from pathlib import Path
from typing import List

import pytest


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, timeout=120,
                          **kwargs)


def lines(swftext, *arguments) -> List[dict]:
    done = run([str(swftext), "-q", "--jsonl", *arguments])
    assert done.returncode in (0, 1), done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


def without_index(documents: List[dict]) -> List[dict]:
    for document in documents:
        document.pop("index")
    return documents


@pytest.fixture(scope="module")
def collection(tmp_path_factory, make_warc, samples) -> Path:
    """Two archives, gzip and plain, each movie twice, pages between, with
    the CDX and CDXJ make_warc writes as it writes them."""
    folder = tmp_path_factory.mktemp("collection")
    movies = sorted(str(path) for path in samples.glob("*.swf"))
    for name, framing in (("a.warc.gz", []), ("b.warc", ["--plain"])):
        done = run([str(make_warc), *framing, "--page-every", "2",
                    "--chunked-every", "3", "--gzip-every", "4", "--digests",
                    "--cdx", str(folder / (name + ".cdx")),
                    "--cdxj", str(folder / (name + ".cdxj")),
                    str(folder / name), *movies, *movies])
        assert done.returncode == 0, done.stderr
    for form in ("cdx", "cdxj"):
        with open(folder / f"all.{form}", "w") as index:
            index.write((folder / f"a.warc.gz.{form}").read_text())
            plain = (folder / f"b.warc.{form}").read_text()
            if form == "cdx":
                plain = plain.split("\n", 1)[1]  # one field line
            index.write(plain)
    return folder


@pytest.mark.parametrize("form", ["cdx", "cdxj"])
@pytest.mark.parametrize("jobs", ["1", "4"])
def test_the_index_gives_what_the_scan_gives(swftext, collection, form,
                                             jobs, samples):
    scan = lines(swftext, str(collection / "a.warc.gz"),
                 str(collection / "b.warc"))
    indexed = lines(swftext, "--index", str(collection / f"all.{form}"),
                    "--no-dedup", "-j", jobs)
    assert without_index(indexed) == scan
    # Each sample twice in each of the two archives.
    assert len(scan) == 4 * len(list(samples.glob("*.swf")))
    # "all" reads the pages too: they give no result, as in the scan.
    every = lines(swftext, "--index", str(collection / f"all.{form}"),
                  "--index-select", "all", "--no-dedup", "-j", jobs)
    assert without_index(every) == scan


def test_the_index_fields_come_along(swftext, collection):
    first = lines(swftext, "--index", str(collection / "all.cdxj"))[0]
    assert first["index"]["line"] == 1
    assert first["index"]["urlkey"].startswith("test,archive)/")
    assert first["index"]["offset"] == first["warc"]["offset"]
    assert first["index"]["length"] == first["warc"]["length"]
    assert first["index"]["digest"] == first["warc"]["payload_digest"]
    wget_style = lines(swftext, "--index", str(collection / "all.cdx"))[0]
    assert wget_style["index"]["length"] is None
    assert wget_style["warc"]["length"] == first["warc"]["length"]


def test_each_payload_is_read_once(swftext, collection, samples):
    movies = len(list(samples.glob("*.swf")))
    scan = lines(swftext, str(collection / "a.warc.gz"),
                 str(collection / "b.warc"))
    for jobs in ("1", "4"):
        once = lines(swftext, "--index", str(collection / "all.cdxj"),
                     "-j", jobs)
        assert len(once) == len(scan)
        seen = {}
        for document, scanned in zip(once, scan):
            digest = document["index"]["digest"]
            if digest in seen:
                assert document["duplicate_of"] == seen[digest]
                assert document["paragraphs"] == []
                assert document["status"] == scanned["status"]
                assert document["warc"]["offset"] == scanned["warc"]["offset"]
            else:
                assert "duplicate_of" not in document
                seen[digest] = document["warc"]["record_id"]
                document.pop("index")
                assert document == scanned
        assert sum("duplicate_of" in d for d in once) == 3 * movies
    # A scan reads each payload once when asked, by WARC-Payload-Digest.
    scanned_once = lines(swftext, "--dedup", str(collection / "a.warc.gz"))
    assert sum("duplicate_of" in d for d in scanned_once) == movies
    assert scanned_once[movies]["duplicate_of"] == scanned_once[0]["warc"][
        "record_id"]


def test_a_missing_archive_fails_its_records_only(swftext, collection,
                                                  tmp_path, samples):
    # Each sample twice in the missing archive.
    records = 2 * len(list(samples.glob("*.swf")))
    shutil.copy(collection / "all.cdxj", tmp_path / "all.cdxj")
    shutil.copy(collection / "b.warc", tmp_path / "b.warc")
    done = run([str(swftext), "-q", "--jsonl", "--no-dedup", "--index",
                str(tmp_path / "all.cdxj")])
    assert done.returncode == 1
    documents = [json.loads(line) for line in done.stdout.splitlines()]
    assert [d["status"] for d in documents[:records]] == ["error"] * records
    assert documents[0]["message"].startswith("the archive cannot be opened")
    assert all(d["status"] in ("ok", "no-text") for d in documents[records:])
    # --archives names the folder the archives are in.
    found = lines(swftext, "--index", str(tmp_path / "all.cdxj"),
                  "--archives", str(collection), "--no-dedup")
    assert all(d["status"] != "error" for d in found)


def test_what_cannot_be_read_is_said(swftext, collection, tmp_path):
    for arguments, status, words in (
            (["--index-select", "flash"], 2, "none of swf, all"),
            ([], 1, "cannot read the index")):
        done = run([str(swftext), "--jsonl", "--index",
                    str(tmp_path / "none.cdx"), *arguments])
        assert done.returncode == status
        assert words in done.stderr.decode()


def test_an_entry_that_does_not_match_its_record_is_damaged(
        swftext, collection, tmp_path):
    entries = (collection / "a.warc.gz.cdxj").read_text().splitlines()
    wrong = json.loads(entries[0].split(" ", 2)[2])
    wrong["offset"] = str(int(wrong["offset"]) + 1)
    shifted = entries[0].split(" ", 2)[:2] + [json.dumps(wrong)]
    (tmp_path / "bad.cdxj").write_text(" ".join(shifted) + "\n" +
                                       entries[2] + "\n")
    documents = lines(swftext, "--index", str(tmp_path / "bad.cdxj"),
                      "--archives", str(collection))
    assert documents[0]["status"] == "damaged"
    assert "no record starts at offset" in documents[0]["message"]
    assert documents[1]["status"] in ("ok", "no-text")


class _Site(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def test_a_wget_crawl_read_by_its_cdx(swftext, samples, tmp_path):
    wget = shutil.which("wget")
    if wget is None:
        pytest.skip("no wget (Debian: wget)")
    site = tmp_path / "site"
    site.mkdir()
    movies = sorted(samples.glob("*.swf"))
    links = "".join(f'<a href="{m.name}">{m.stem}</a>' for m in movies)
    (site / "index.html").write_text(f"<html><body>{links}</body></html>")
    for movie in movies:
        shutil.copy(movie, site / movie.name)
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0),
        lambda *a: _Site(*a, directory=str(site)))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        crawl = tmp_path / "crawl"
        crawl.mkdir()
        done = run([wget, "-q", "-r", "-l", "1", "--no-host-directories",
                    "--warc-file=crawl", "--warc-cdx",
                    f"http://127.0.0.1:{server.server_port}/"], cwd=crawl)
        assert done.returncode == 0, done.stderr
    finally:
        server.shutdown()
        server.server_close()
    scan = lines(swftext, str(crawl / "crawl.warc.gz"))
    assert len(scan) == len(movies)
    for jobs in ("1", "3"):
        indexed = lines(swftext, "--index", str(crawl / "crawl.cdx"),
                        "-j", jobs)
        assert indexed[0]["index"]["mime"] == \
            "application/vnd.adobe.flash.movie" or \
            indexed[0]["index"]["url"].endswith(".swf")
        assert without_index(indexed) == scan


def test_several_archives_read_at_once_keep_their_order(swftext, collection,
                                                      samples):
    archives = [str(collection / "a.warc.gz"), str(collection / "b.warc")] * 3
    one = run([str(swftext), "-q", "--jsonl", "--summary", *archives])
    for jobs in ("2", "8"):
        many = run([str(swftext), "-q", "--jsonl", "--summary", "-j", jobs,
                    *archives])
        assert many.stdout == one.stdout
    # Which record of a payload is first does not depend on the threads.
    once = [lines(swftext, "--dedup", "-j", jobs, *archives)
            for jobs in ("1", "8")]
    assert once[0] == once[1]
    assert sum("duplicate_of" not in d for d in once[0]) == len(
        list(samples.glob("*.swf")))


def test_a_cdxj_that_warcio_js_writes(swftext, collection, tmp_path):
    modules = Path(os.environ.get("NODE_MODULES", ""))
    cli = modules / "warcio" / "dist" / "cli.js"
    node = shutil.which("node")
    if node is None or not cli.is_file():
        pytest.skip(f"node or the npm package warcio (in {modules}) is "
                    "missing")
    archives = [collection / "a.warc.gz", collection / "b.warc"]
    done = run([node, str(cli), "cdx-index", *map(str, archives)],
               cwd=collection)
    assert done.returncode == 0, done.stderr
    (tmp_path / "warcio.cdxj").write_text(done.stdout.decode())
    scan = lines(swftext, *map(str, archives))
    indexed = lines(swftext, "--index", str(tmp_path / "warcio.cdxj"),
                    "--archives", str(collection), "--no-dedup", "-j", "4")
    assert without_index(indexed) == scan


def summaries(documents: List[dict]) -> List[dict]:
    return [d["warc_summary"] for d in documents if "warc_summary" in d]


@pytest.mark.parametrize("jobs", ["1", "8"])
def test_the_index_counts_each_archive_as_a_scan_does(swftext, collection,
                                                      tmp_path, jobs):
    archives = [str(collection / "a.warc.gz"), str(collection / "b.warc")]
    scan = summaries(lines(swftext, "--summary", "-j", jobs, *archives))
    movies = scan[0]["movies"]  # each movie twice
    assert movies > 0 and scan[1]["movies"] == movies
    for form in ("cdx", "cdxj"):
        # Every record the index lists: the scan's counts but for the
        # records no index lists (warcinfo, requests: skipped in a scan).
        every = summaries(lines(
            swftext, "--summary", "--index", str(collection / f"all.{form}"),
            "--index-select", "all", "-j", jobs))
        assert [s["file"] for s in every] == archives
        for counted, scanned in zip(every, scan):
            unlisted = scanned["records"] - counted["records"]
            assert unlisted >= 0
            assert counted["skipped"] == scanned["skipped"] - unlisted
            for field in ("movies", "revisits", "damaged"):
                assert counted[field] == scanned[field], (form, field)
        # The movies alone, duplicates counted with them.
        swf = summaries(lines(
            swftext, "--summary", "--index", str(collection / f"all.{form}"),
            "-j", jobs))
        assert [(s["records"], s["movies"], s["skipped"]) for s in swf] \
            == [(movies, movies, 0)] * 2
    # An archive that cannot be opened: its records, and why.
    shutil.copy(collection / "all.cdxj", tmp_path / "all.cdxj")
    shutil.copy(collection / "b.warc", tmp_path / "b.warc")
    missing = summaries(lines(swftext, "--summary", "--index",
                              str(tmp_path / "all.cdxj"), "-j", jobs))
    assert missing[0]["records"] == movies and missing[0]["movies"] == 0
    assert missing[0]["error"].startswith("the archive cannot be opened")
    assert "error" not in missing[1] and missing[1]["movies"] == movies


def test_damaged_records_are_counted_before_their_archive_ends(
        swftext, collection, tmp_path):
    # The counts of an archive are given while other threads may still read
    # its records: they wait for every record to be counted.
    data = (collection / "b.warc").read_bytes().replace(
        b"WARC-Type: response\r\n",
        b"WARC-Type: response\r\nWARC-Truncated: length\r\n")
    (tmp_path / "b.warc").write_bytes(data)
    movies = summaries(lines(swftext, "--summary",
                             str(collection / "b.warc")))[0]["movies"]
    for jobs in ("1", "8", "8"):
        counts = summaries(lines(swftext, "--summary", "-j", jobs,
                                 str(tmp_path / "b.warc")))
        assert counts[0]["damaged"] == movies
    # The old index's offsets: each movie's record is no longer where it
    # says, so each is damaged.
    (tmp_path / "b.cdxj").write_text(
        (collection / "b.warc.cdxj").read_text())
    for jobs in ("1", "8"):
        counts = summaries(lines(swftext, "--summary", "--no-dedup", "-j",
                                 jobs, "--index", str(tmp_path / "b.cdxj")))
        assert (counts[0]["records"], counts[0]["damaged"]) == (movies,
                                                                movies)


def test_an_index_on_standard_input(swftext, collection):
    # Read from a pipe (and from a file given as standard input) as from
    # its path; the archives are then found by --archives.
    named = lines(swftext, "--summary", "--index", str(collection / "all.cdxj"))
    index = (collection / "all.cdxj").read_bytes()
    piped = run([str(swftext), "-q", "--jsonl", "--summary", "--index", "-",
                 "--archives", str(collection)], input=index)
    assert piped.returncode == 0, piped.stderr
    assert [json.loads(line) for line in piped.stdout.splitlines()] == named
    with open(collection / "all.cdxj", "rb") as stdin:
        redirected = run([str(swftext), "-q", "--jsonl", "--summary",
                          "--index", "-", "--archives", str(collection)],
                         stdin=stdin)
    assert redirected.stdout == piped.stdout
