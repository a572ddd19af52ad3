"""kx_swf.iter_paragraphs: the paragraphs of a movie as the filter reads
them.

The library's streaming call runs on a helper thread (see _helper), which
hands the paragraphs over in batches and waits while a few batches are
unread, so that memory stays flat for a movie of any length. Every
paragraph callback looks whether the reader was ended, so that leaving the
loop ends the reading at the filter's next paragraph break, whatever the
batch holds.
"""

from __future__ import annotations

from typing import Any, List, Optional

from . import (Extensions, Movie, MovieError, Paragraph, Source, _as_data,
               _capi, _input, _links, _movie, _options, _read_raw)
from ._helper import END, Helper, HelperIterator

# A batch is handed over when it holds this many paragraphs or characters;
# this many batches may wait.
_BATCH = 64
_BATCH_CHARACTERS = 1 << 16
_WAITING = 16


class _Reading:
    """The streaming call and its callback; refers to nothing of the
    ParagraphReader, so that a reader dropped in its loop is collected."""

    def __init__(self, source: Source, name: Optional[str],
                 options: _capi.Options) -> None:
        self.movie: Optional[Movie] = None
        self._source = source
        self._name = name
        self._options = options
        self._batch: List[Paragraph] = []
        self._characters = 0
        # Kept alive while the library may call it.
        self._handler = _capi.Handler(None,
                                      _capi.PARAGRAPH_FN(self._on_paragraph),
                                      _capi.LINK_FN(0))
        self.helper = Helper("kx_swf-reader", self._run, _WAITING)
        self.helper.start()

    def _on_paragraph(self, _user: Any, pointer: Any) -> int:
        helper = self.helper
        try:
            if helper.stop.is_set():
                return 1
            raw = pointer.contents
            self._batch.append(Paragraph(
                index=raw.index, text=_capi.text_of(raw.text),
                annotated=_capi.text_of(raw.annotated),
                links=_links(raw.links, raw.link_count),
                characters=raw.characters))
            self._characters += raw.characters
            if (len(self._batch) < _BATCH and
                    self._characters < _BATCH_CHARACTERS):
                return 0
            return 0 if self._hand_batch() else 1
        except BaseException as error:  # noqa: B902 - never into C
            helper.failure.append(error)
            return 1

    def _hand_batch(self) -> bool:
        batch, self._batch, self._characters = self._batch, [], 0
        return self.helper.hand(batch)

    def _run(self, _helper: Helper) -> None:
        out = _read_raw(self._source, self._name, self._options,
                        self._handler)
        try:
            self.movie = _movie(out.contents, [], [], [])
        finally:
            _capi.library().lib.kx_swf_text_movie_free(out)
        if self._batch:
            self._hand_batch()


class ParagraphReader(HelperIterator):
    """The paragraphs of one movie, in order (an iterator). Once the loop
    has ended, ``movie`` is the movie without its paragraphs (status,
    message, warnings, counts, ...) and ``status`` its status: "damaged"
    tells a movie cut short from a whole one. Raises ``MovieError`` at the
    end when the input could not be read at all. Leaving the loop early
    and calling ``close`` (or using the reader in a ``with``) ends the
    reading; ``movie`` then counts what was read."""

    def __init__(self, source: Source, name: Optional[str],
                 options: _capi.Options) -> None:
        _input(source, name)  # a TypeError here, not on the helper
        self._source = source
        self._reading = _Reading(source, name, options)
        self._done = False
        self._items: List[Paragraph] = []

    @property
    def movie(self) -> Optional[Movie]:
        """The movie once the loop has ended; None before."""
        return self._reading.movie if self._done else None

    @property
    def status(self) -> Optional[str]:
        movie = self.movie
        return movie.status if movie is not None else None

    def __next__(self) -> Paragraph:
        while not self._items:
            if self._done:
                raise StopIteration
            item = self._take()
            if item is END:
                raise StopIteration
            self._items = item
            self._items.reverse()
        return self._items.pop()

    def _finish(self) -> None:
        super()._finish()
        movie = self._reading.movie
        if movie is not None and movie.status == "error":
            raise MovieError(_as_data(self._source, movie))

    def close(self) -> None:
        """Ends the reading and waits for it."""
        self._items = []
        super().close()


def iter_paragraphs(source: Source, *, extensions: Extensions = "all",
                    chunked: bool = False, name: Optional[str] = None
                    ) -> ParagraphReader:
    """The paragraphs of a movie (a path or its bytes) as the filter reads
    them, as a ``ParagraphReader``: memory stays flat for any movie, and
    ``reader.movie`` gives the status at the end. ``extensions``,
    ``chunked`` and ``name`` as for ``read``."""
    return ParagraphReader(source, name,
                           _options(extensions, chunked, _capi.JSON_NONE))
