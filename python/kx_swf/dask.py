"""Reading many movies on the workers of a Dask cluster.

    from distributed import Client
    import kx_swf.dask
    client = Client("tcp://scheduler:8786")
    records = kx_swf.dask.read_many(paths, client).compute()

    records = kx_swf.dask.read_archives("/shared/crawl/index.cdxj",
                                        client).compute()

Each record is the document swftext --json prints for the movie (a dict;
``json.dumps`` of it is a line of swftext --jsonl). The paths must name the
same files on every worker (a shared file system). Every worker process
loads libkx_swf_text, and with it the filter, once: when a client is given,
as the worker starts (a worker plugin), else at its first movie.
"""

from __future__ import annotations

import os
from typing import Any, Dict, Iterable, List, Optional, Tuple, Union

import dask.bag

from . import Extensions, MovieError, _capi, read_document
from ._archive import archive_format, read_index, read_warc

PathLike = Union[str, "os.PathLike[str]"]


def read_record(path: str, extensions: Extensions = "all") -> Dict[str, Any]:
    """The swftext --json document of one movie; never raises for the
    movie itself (an unusable one has status "error")."""
    return read_document(path, extensions=extensions)


class LoadLibrary:
    """A worker plugin that loads the library as the worker starts."""

    name = "kx_swf"

    def setup(self, worker: Any = None) -> None:
        _capi.library()


def read_many(paths: Iterable[PathLike], client: Optional[Any] = None, *,
              extensions: Extensions = "all",
              npartitions: Optional[int] = None) -> dask.bag.Bag:
    """A bag of the swftext --json documents of the movies, in the order
    of paths. With a client, its workers load the library as they start,
    and the bag is split for its cores."""
    names = [os.fspath(path) for path in paths]
    if client is not None:
        client.register_worker_plugin(LoadLibrary(), name=LoadLibrary.name)
        if npartitions is None:
            cores = sum(client.ncores().values()) or 1
            npartitions = cores * 4
    if npartitions is None:
        npartitions = 100
    npartitions = max(1, min(npartitions, len(names)))
    bag = dask.bag.from_sequence(names, npartitions=npartitions)
    return bag.map(read_record, extensions=extensions)


def _archive_documents(path: str, extensions: Extensions
                       ) -> List[Dict[str, Any]]:
    """The documents swftext --jsonl gives for the archive at path."""
    try:
        with read_warc(path, extensions=extensions) as movies:
            return [movie.document for movie in movies]
    except MovieError as error:  # the archive cannot be opened
        return [error.movie.document]


def _index_documents(part: Tuple[str, int, int], select: str,
                     archives: Optional[str], extensions: Extensions
                     ) -> List[Dict[str, Any]]:
    """The documents of the entries on lines [first, end) of the index."""
    index, first, end = part
    try:
        with read_index(index, select=select, archives=archives,
                        first_line=first, end_line=end,
                        extensions=extensions) as movies:
            return [movie.document for movie in movies]
    except MovieError as error:  # the index cannot be read
        return [error.movie.document]


def _is_index(path: str) -> bool:
    lower = path.lower()
    return (lower.endswith((".cdx", ".cdxj", ".cdx.txt"))
            or (os.path.isfile(path) and archive_format(path) is None))


def _line_count(path: str) -> int:
    lines = 0
    with open(path, "rb") as index:
        for block in iter(lambda: index.read(1 << 20), b""):
            lines += block.count(b"\n")
    return lines + 1


def read_archives(paths_or_index: Union[PathLike, Iterable[PathLike]],
                  client: Optional[Any] = None, select: str = "swf", *,
                  archives: Optional[PathLike] = None,
                  extensions: Extensions = "all",
                  npartitions: Optional[int] = None) -> dask.bag.Bag:
    """A bag of the swftext --json documents of the movies in web archives.

    Given archives (a list of paths), each is a partition, read from its
    first byte as ``read_warc`` (and swftext) reads it; select does not
    apply. Given a CDX or CDXJ index (one path), the bag is split by
    ranges of its lines, and a worker reads the records its entries name,
    each alone at its offset, as ``read_index`` and ``swftext --index
    --no-dedup`` do: select picks the entries ("swf", "all",
    "mime:PREFIX", "url:TEXT"), their archives are beside the index or in
    the folder archives. Every path must name the same file on every
    worker (a shared folder). Repeated payloads are read each time: a
    digest seen on one worker is not known to another."""
    single = isinstance(paths_or_index, (str, bytes, os.PathLike))
    names = ([os.fspath(paths_or_index)] if single
             else [os.fspath(path) for path in paths_or_index])
    if client is not None:
        client.register_worker_plugin(LoadLibrary(), name=LoadLibrary.name)
        if npartitions is None:
            npartitions = (sum(client.ncores().values()) or 1) * 4
    if npartitions is None:
        npartitions = 100
    if single and _is_index(names[0]):
        index = names[0]
        lines = _line_count(index)
        count = max(1, min(npartitions, lines))
        step = -(-lines // count)
        parts = [(index, first, first + step)
                 for first in range(1, lines + 1, step)]
        bag = dask.bag.from_sequence(parts, npartitions=len(parts))
        folder = os.fspath(archives) if archives is not None else None
        return bag.map(_index_documents, select=select, archives=folder,
                       extensions=extensions).flatten()
    bag = dask.bag.from_sequence(names, npartitions=max(1, len(names)))
    return bag.map(_archive_documents, extensions=extensions).flatten()
