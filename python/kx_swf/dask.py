"""Reading many movies on the workers of a Dask cluster.

    from distributed import Client
    import kx_swf.dask
    client = Client("tcp://scheduler:8786")
    records = kx_swf.dask.read_many(paths, client).compute()

Each record is the document swftext --json prints for the movie (a dict;
``json.dumps`` of it is a line of swftext --jsonl). The paths must name the
same files on every worker (a shared file system). Every worker process
loads libkx_swf_text, and with it the filter, once: when a client is given,
as the worker starts (a worker plugin), else at its first movie.
"""

from __future__ import annotations

import os
from typing import Any, Dict, Iterable, Optional, Union

import dask.bag

from . import Extensions, _capi, read_document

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
