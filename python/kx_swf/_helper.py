"""Helper threads whose life the iterator that started them owns.

The library reads a movie or an archive in one C call and calls back for
each paragraph or movie; the iterators run that call on a helper thread
and take what it hands over from a bounded queue. A helper thread must
never be inside the C call when the interpreter finalizes: a daemon thread
that then asks for the GIL from a callback is ended with pthread_exit,
whose unwinding through the library's noexcept frames aborts the process.
So every helper is ended and joined by its iterator (close, ``with``,
exhaustion, garbage collection: HelperIterator) and, for those still
running when the program ends, by an atexit hook, which runs before
finalization.
"""

from __future__ import annotations

import atexit
import queue
import threading
from types import TracebackType
from typing import Any, Callable, List, Optional, Set, Type, TypeVar

END = object()

_Self = TypeVar("_Self", bound="HelperIterator")

_running: Set["Helper"] = set()
_running_lock = threading.Lock()


class Helper:
    """work(helper) on a thread of its own from ``start`` on; it hands
    items over with ``hand`` and learns from its result that the iterator
    was ended."""

    def __init__(self, name: str, work: Callable[["Helper"], None],
                 waiting: int) -> None:
        self.handed: "queue.Queue[Any]" = queue.Queue(maxsize=waiting)
        self.stop = threading.Event()
        self.failure: List[BaseException] = []
        self._work = work
        self.thread = threading.Thread(target=self._run, name=name,
                                       daemon=True)

    def start(self) -> "Helper":
        with _running_lock:
            _running.add(self)
        self.thread.start()
        return self

    def hand(self, item: Any) -> bool:
        """Puts item in the queue unless the iterator was ended; False
        then."""
        while not self.stop.is_set():
            try:
                self.handed.put(item, timeout=0.05)
                return True
            except queue.Full:
                continue
        return False

    def _run(self) -> None:
        try:
            self._work(self)
        except BaseException as error:  # noqa: B902 - handed to the loop
            self.failure.append(error)
        finally:
            self.hand(END)
            with _running_lock:
                _running.discard(self)

    def end(self) -> None:
        """Ends the work at its next callback and waits for the thread."""
        self.stop.set()
        if (self.thread.ident is not None and
                self.thread is not threading.current_thread()):
            self.thread.join()


class HelperIterator:
    """The life of an iterator over what a helper hands over: it ends and
    joins the helper on close, ``with``, exhaustion and garbage
    collection, and raises at the end what the helper's work raised.

    A subclass sets ``_reading`` (whatever holds the ``helper``) and
    ``_done``, takes items with ``_take``, and may extend ``_finish``
    (the loop's end) and ``close``."""

    _reading: Any
    _done: bool

    def __iter__(self: _Self) -> _Self:
        return self

    def _take(self) -> Any:
        """The next item the helper handed over; END, once finished, at
        the end."""
        item = self._reading.helper.handed.get()
        if item is END:
            self._finish()
        return item

    def _finish(self) -> None:
        self._done = True
        helper = self._reading.helper
        helper.end()
        if helper.failure:
            raise helper.failure[0]

    def close(self) -> None:
        """Ends the reading and waits for it."""
        if self._done:
            return
        self._done = True
        self._reading.helper.end()

    def __enter__(self: _Self) -> _Self:
        return self

    def __exit__(self, kind: Optional[Type[BaseException]],
                 value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        reading = getattr(self, "_reading", None)
        if reading is not None:
            reading.helper.end()


@atexit.register
def _end_all() -> None:
    with _running_lock:
        running = list(_running)
    for helper in running:
        helper.end()
