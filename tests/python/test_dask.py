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
