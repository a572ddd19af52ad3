"""A swftext serve of its own for each test that wants one: the real
binary, started as a user starts it, on an ephemeral loopback port."""

import os
import re
import signal
import subprocess
import threading
import time
from pathlib import Path

import pytest


def _path(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set")
    return Path(value)


@pytest.fixture(scope="session")
def swftext():
    return _path("SWFTEXT")


@pytest.fixture(scope="session")
def samples():
    return _path("KX_SWF_SAMPLES")


@pytest.fixture(scope="session")
def make_warc():
    return _path("MAKE_WARC")


@pytest.fixture(scope="session")
def corpus():
    path = Path(os.environ.get("KX_SWF_CORPUS", ""))
    if not path.is_dir():
        pytest.skip(f"no corpus at '{path}'")
    return path


class Server:
    """swftext serve in a process of its own; its log is gathered as it
    comes."""

    def __init__(self, swftext, args, env, tmpdir):
        environment = dict(os.environ, TMPDIR=str(tmpdir), **env)
        self.process = subprocess.Popen(
            [str(swftext), "serve", "--listen", "127.0.0.1:0", *args],
            stderr=subprocess.PIPE, env=environment)
        self.lines = []
        self._ready = threading.Event()
        self.port = None
        threading.Thread(target=self._gather, daemon=True).start()
        if not self._ready.wait(10) or self.port is None:
            self.stop()
            raise RuntimeError("the server did not start:\n" + self.log())
        self.host = "127.0.0.1"
        self.url = f"http://127.0.0.1:{self.port}"

    def _gather(self):
        for raw in self.process.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.lines.append(line)
            found = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
            if found:
                self.port = int(found.group(1))
                self._ready.set()
        self._ready.set()

    def log(self):
        return "\n".join(self.lines)

    def wait_for_log(self, pattern, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(re.search(pattern, line) for line in self.lines):
                return True
            time.sleep(0.02)
        return False

    def stop(self, sig=signal.SIGTERM, timeout=15):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()


@pytest.fixture
def start_server(swftext, tmp_path):
    """start_server(*options, faults=False): a running server, stopped
    (and checked to stop cleanly) when the test ends."""
    servers = []

    def start(*args, faults=False):
        env = {"KX_SWF_SERVE_TEST_FAULTS": "1"} if faults else {}
        spool = tmp_path / f"tmp{len(servers)}"
        spool.mkdir()
        server = Server(swftext, list(args), env, spool)
        server.spool = spool
        servers.append(server)
        return server

    yield start
    for server in servers:
        assert server.stop() == 0, server.log()
        # Nothing left behind in its temporary folder.
        assert list(server.spool.iterdir()) == []


@pytest.fixture
def server(start_server):
    return start_server("--workers", "2", faults=True)
