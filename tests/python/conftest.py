"""Where the tests find the samples, the golden files, swftext, make_warc
and the corpus (set by tests/python/CMakeLists.txt)."""

import os
from pathlib import Path

import pytest


def _path(name: str) -> Path:
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set")
    return Path(value)


@pytest.fixture(scope="session")
def samples() -> Path:
    return _path("KX_SWF_SAMPLES")


@pytest.fixture(scope="session")
def golden() -> Path:
    return _path("KX_SWF_GOLDEN")


@pytest.fixture(scope="session")
def swftext() -> Path:
    return _path("SWFTEXT")


@pytest.fixture(scope="session")
def make_warc() -> Path:
    """The tool that puts movies into a web archive (tests/archive)."""
    return _path("MAKE_WARC")


@pytest.fixture(scope="session")
def corpus() -> Path:
    path = Path(os.environ.get("KX_SWF_CORPUS", ""))
    if not path.is_dir():
        pytest.skip(f"no corpus at '{path}'")
    return path
