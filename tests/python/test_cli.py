"""python3 -m kx_swf prints what swftext prints, with every CPython from
3.9 on that the machine has."""

import gzip
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, timeout=120,
                          **kwargs)


def inputs(samples):
    return [str(samples / name) for name in
            ("brochure.swf", "lzma.swf", "missing.swf", "html_links.swf")]


@pytest.mark.parametrize("form", [[], ["--jsonl"], ["--json"]])
def test_prints_what_swftext_prints(samples, swftext, form):
    files = inputs(samples)
    ours = run([sys.executable, "-m", "kx_swf", *form, *files])
    theirs = run([str(swftext), "-q", *form, *files])
    assert ours.stdout == theirs.stdout
    assert ours.returncode == theirs.returncode == 1
    assert b"missing.swf: No such file or directory" in ours.stderr
    one = run([sys.executable, "-m", "kx_swf", *form, files[0]])
    assert one.stdout == run([str(swftext), *form, files[0]]).stdout
    assert one.returncode == 0


@pytest.mark.parametrize("form", [[], ["--jsonl"], ["--json"]])
def test_script_text_as_swftext_prints_it(samples, swftext, make_warc,
                                          tmp_path, form):
    files = [str(samples / name) for name in
             ("scripted.swf", "brochure.swf", "compressed.swf")]
    archive = tmp_path / "movies.warc.gz"
    run([str(make_warc), str(archive), *files], check=True)
    for named in (files, [str(archive)]):
        ours = run([sys.executable, "-m", "kx_swf", "--script-text", *form,
                    *named])
        theirs = run([str(swftext), "-q", "--script-text", *form, *named])
        assert ours.returncode == theirs.returncode == 0, ours.stderr
        assert ours.stdout == theirs.stdout
        assert b"Play the guided tour" in ours.stdout
        plain = run([sys.executable, "-m", "kx_swf", *form, *named])
        assert b"Play the guided tour" not in plain.stdout


def test_controls_and_names_as_swftext_prints_them(samples, swftext,
                                                  make_warc, tmp_path):
    # Escape sequences of a movie's text used to reach the terminal raw,
    # and names that are not UTF-8 went raw into ==> lines and messages.
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    from swf_maker import edit_text_movie
    steering = tmp_path / "steer\x1b[2J.swf"
    steering.write_bytes(edit_text_movie(
        ["\x1b[31mred\x1b[0m", "a\x85b\u2028c\x9bd\x07e\tf\x00g"]))
    latin = tmp_path / os.fsdecode(b"caf\xe9.swf")
    latin.write_bytes((samples / "brochure.swf").read_bytes())
    cut = tmp_path / os.fsdecode(b"cut\xe9.swf")
    cut.write_bytes(b"FWS")
    half = tmp_path / "half.swf"
    data = (samples / "brochure.swf").read_bytes()
    half.write_bytes(data[:300])
    plain = tmp_path / "whole.warc"
    done = run([str(make_warc), "--plain", str(plain), str(half),
                str(latin)])
    assert done.returncode == 0, done.stderr
    whole = tmp_path / "whole.warc.gz"
    whole.write_bytes(gzip.compress(plain.read_bytes()))
    members = tmp_path / "members.warc.gz"
    assert run([str(make_warc), str(members), str(half)]).returncode == 0
    files = [str(p) for p in (steering, latin, cut, whole, members)]
    ours = run([sys.executable, "-m", "kx_swf", *files])
    theirs = run([str(swftext), "-q", *files])
    assert ours.stdout == theirs.stdout
    assert b"\x1b" not in ours.stdout and b"\x07" not in ours.stdout
    assert ours.stdout.decode("utf-8")  # text, whatever the names
    assert b"==> " + str(tmp_path).encode() + b"/caf\\xE9.swf <==" in ours.stdout
    assert ours.stderr.replace(b"kx_swf: ", b"swftext: ") == theirs.stderr
    assert b"whole.warc.gz (http://" in ours.stderr
    assert ours.returncode == theirs.returncode == 1


@pytest.mark.parametrize("form", [[], ["--jsonl"]])
def test_files_from_standard_input(samples, swftext, form):
    paths = "\n".join(inputs(samples)).encode() + b"\n\n"
    command = [*form, "--files-from", "-"]
    ours = run([sys.executable, "-m", "kx_swf", *command], input=paths)
    theirs = run([str(swftext), "-q", *command], input=paths)
    assert ours.stdout == theirs.stdout
    assert ours.returncode == theirs.returncode


def test_library_from_the_environment(samples, golden, tmp_path):
    # The package as it is in the source tree has no _paths.py: it finds
    # the library through KX_SWF_TEXT_LIBRARY, and says so when that fails.
    environment = dict(os.environ, PYTHONPATH=os.environ["KX_SWF_PY_SOURCE"],
                       KX_SWF_TEXT_LIBRARY=os.environ["KX_SWF_TEXT_BUILT"])
    command = [sys.executable, "-m", "kx_swf", str(samples / "brochure.swf")]
    found = run(command, env=environment, cwd=tmp_path)
    assert found.stdout == (golden / "brochure.txt").read_bytes(), found.stderr
    environment["KX_SWF_TEXT_LIBRARY"] = str(tmp_path / "nothing.so")
    environment["LD_LIBRARY_PATH"] = str(tmp_path)
    missing = run(command, env=environment, cwd=tmp_path)
    assert missing.returncode == 2
    assert b"cannot load libkx_swf_text" in missing.stderr


def test_usage_errors_exit_2():
    assert run([sys.executable, "-m", "kx_swf"]).returncode == 2
    bad = run([sys.executable, "-m", "kx_swf", "--extensions", "bogus", "x"])
    assert bad.returncode == 2 and b"bogus" in bad.stderr


def interpreters():
    """Other CPython 3.9+ interpreters that start: python3.N on PATH, and
    those of pyenv, by their versions."""
    candidates = [shutil.which(f"python3.{minor}") for minor in range(9, 20)]
    candidates += sorted(str(path) for path in
                         Path.home().glob(".pyenv/versions/3.*/bin/python3"))
    found = {}
    for path in filter(None, candidates):
        done = run([path, "-c", "import sys; print(sys.version_info >= (3, 9),"
                    " '%d.%d.%d' % sys.version_info[:3])"])
        words = done.stdout.split()
        if done.returncode == 0 and words[0] == b"True":
            found.setdefault(words[1].decode(), path)
    return found


def test_other_python_versions(samples, swftext):
    found = interpreters()
    if not found:
        pytest.skip("no other python3.N on PATH")
    files = inputs(samples)
    want = run([str(swftext), "-q", "--jsonl", *files]).stdout
    for version, path in found.items():
        got = run([path, "-m", "kx_swf", "--jsonl", *files])
        assert got.stdout == want, f"python {version}: {got.stderr!r}"
    print("read with python", ", ".join(sorted(found)))
