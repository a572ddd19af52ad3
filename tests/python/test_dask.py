"""kx_swf.dask.read_many over the corpus on a LocalCluster with worker
processes gives what swftext --jsonl gives."""

import json
import subprocess

import pytest

distributed = pytest.importorskip("distributed")
import kx_swf.dask  # noqa: E402


def movies(folder):
    return sorted(str(path) for path in folder.rglob("*")
                  if path.is_file() and path.suffix.lower() == ".swf")


def swftext_records(swftext, paths):
    done = subprocess.run([str(swftext), "-q", "--jsonl", *paths],
                          capture_output=True, timeout=300)
    assert done.returncode in (0, 1), done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


def test_without_a_cluster(samples, swftext):
    paths = movies(samples) + [str(samples / "missing.swf")]
    records = kx_swf.dask.read_many(paths, npartitions=3).compute(
        scheduler="threads")
    assert records == swftext_records(swftext, paths)


def test_local_cluster_over_the_corpus(corpus, swftext):
    paths = movies(corpus)
    assert paths, "an empty corpus"
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2,
                                  processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        records = kx_swf.dask.read_many(paths, client).compute()
        loaded = client.run(
            lambda: kx_swf._capi._library is not None)
    assert records == swftext_records(swftext, paths)
    assert all(loaded.values()), "every worker loaded the library"


@pytest.fixture(scope="module")
def collection(tmp_path_factory, make_warc, samples):
    """Two archives (gzip members, plain), each movie twice, pages between,
    and their CDXJ as one index."""
    folder = tmp_path_factory.mktemp("collection")
    movies = sorted(str(path) for path in samples.glob("*.swf"))
    index = []
    for name, framing in (("a.warc.gz", []), ("b.warc", ["--plain"])):
        done = subprocess.run(
            [str(make_warc), *framing, "--page-every", "2",
             "--cdxj", str(folder / (name + ".cdxj")), str(folder / name),
             *movies, *movies], capture_output=True, timeout=60)
        assert done.returncode == 0, done.stderr
        index.append((folder / (name + ".cdxj")).read_text())
    (folder / "all.cdxj").write_text("".join(index))
    return folder


def test_read_archives_by_index_and_by_archive_on_a_local_cluster(
        swftext, collection, samples):
    archives = [str(collection / "a.warc.gz"), str(collection / "b.warc"),
                str(collection / "missing.warc")]
    index = str(collection / "all.cdxj")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1,
                                  processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        # Ranges of a few lines each: records of one archive on both
        # workers, in index order all the same.
        by_index = kx_swf.dask.read_archives(index, client,
                                             npartitions=7).compute()
        every = kx_swf.dask.read_archives(index, client, "all").compute()
        by_archive = kx_swf.dask.read_archives(archives, client).compute()
    expected = swftext_records(swftext, ["--index", index, "--no-dedup"])
    assert by_index == expected
    # Each sample twice in each of the two archives.
    assert len(expected) == 4 * len(list(samples.glob("*.swf")))
    assert every == expected  # the pages give no result, as in a scan
    assert by_archive == swftext_records(swftext, archives)
    assert by_archive[-1]["status"] == "error"


def test_read_index_in_parts_without_a_cluster(swftext, collection):
    index = str(collection / "all.cdxj")
    whole = [movie.document for movie in kx_swf.read_index(index)]
    parts = [movie.document for first in range(1, 60, 10)
             for movie in kx_swf.read_index(index, first_line=first,
                                            end_line=first + 10)]
    assert parts == whole
    assert whole == swftext_records(swftext, ["--index", index,
                                              "--no-dedup"])
    with pytest.raises(ValueError):
        kx_swf.read_index(index, select="flash")
    with pytest.raises(kx_swf.MovieError):
        list(kx_swf.read_index(str(collection / "none.cdxj")))
