"""kx_swf.read and kx_swf.iter_paragraphs over the samples."""

import json
import os
from pathlib import Path

import pytest

import kx_swf

SAMPLES = [("brochure", "FWS"), ("compressed", "CWS"), ("lzma", "ZWS"),
           ("html_links", "FWS"), ("edit_text", "FWS")]


@pytest.mark.parametrize("name,signature", SAMPLES)
def test_path_and_bytes_give_swftexts_text(samples, golden, name, signature):
    path = samples / f"{name}.swf"
    movie = kx_swf.read(str(path))
    assert movie.signature == signature
    assert movie.status == "ok"
    want = (golden / f"{name}.txt").read_text(encoding="utf-8")
    assert "".join(line + "\n" for line in movie.annotated) == want
    assert movie.text == "\n".join(movie.paragraphs)
    from_bytes = kx_swf.read(path.read_bytes(), name=str(path))
    assert from_bytes == movie
    assert from_bytes.document == movie.document
    assert kx_swf.read(path, chunked=True) == movie, "a path-like works too"


@pytest.mark.parametrize("name", ["html_links", "edit_text"])
def test_document_is_swftexts_json(samples, golden, name):
    movie = kx_swf.read((samples / f"{name}.swf").read_bytes(),
                        name=f"{name}.swf")
    assert movie.document == json.loads(
        (golden / f"{name}.json").read_text(encoding="utf-8"))
    assert [link.target for link in movie.links] == [
        link["target"] for link in movie.document["links"]]


@pytest.mark.parametrize("data,message", [
    (b"", "empty file"),
    (b"GIF89a", "not a SWF movie"),
    (b"FWS\x08", "header is cut off"),
])
def test_unusable_input_raises_movie_error(data, message):
    with pytest.raises(kx_swf.MovieError, match=message) as caught:
        kx_swf.read(data, name="bad.swf")
    assert caught.value.movie.status == "error"
    assert caught.value.movie.file == "bad.swf"


def test_damaged_movie_keeps_the_text_before_the_damage(samples):
    data = (samples / "brochure.swf").read_bytes()
    damaged = kx_swf.read(data[: len(data) // 2])
    assert damaged.status == "damaged" and damaged.message
    assert damaged.paragraphs, "the text before the damage"
    assert damaged.document["status"] == "damaged"
    with pytest.raises(kx_swf.MovieError, match="No such file"):
        kx_swf.read(str(samples / "missing.swf"))


def test_extensions_by_name(samples):
    assert "definefont3" in kx_swf.EXTENSIONS
    path = samples / "brochure.swf"
    for extensions, in_force in (("all", list(kx_swf.EXTENSIONS)),
                                 ("none", []), ([], []),
                                 (["definefont3"], ["definefont3"])):
        movie = kx_swf.read(path, extensions=extensions)
        assert movie.extensions == in_force
        assert movie.document["extensions"] == in_force
    with pytest.raises(ValueError, match="bogus"):
        kx_swf.read(path, extensions=["definefont3", "bogus"])


def test_iter_paragraphs_streams_what_read_gives(samples):
    for name, _ in SAMPLES:
        path = samples / f"{name}.swf"
        movie = kx_swf.read(path)
        paragraphs = list(kx_swf.iter_paragraphs(path))
        assert [p.text for p in paragraphs] == movie.paragraphs
        assert [p.annotated for p in paragraphs] == movie.annotated
        assert [link for p in paragraphs for link in p.links] == movie.links
        assert [p.index for p in paragraphs] == list(range(len(paragraphs)))


def test_iter_paragraphs_can_be_left_early_and_raises_at_the_end(samples):
    path = samples / "brochure.swf"
    for first in kx_swf.iter_paragraphs(path):
        break
    assert first.text == "Harbour Lights Festival"
    data = path.read_bytes()
    seen = [p.text for p in kx_swf.iter_paragraphs(data[: len(data) // 2])]
    assert seen == kx_swf.read(data[: len(data) // 2]).paragraphs
    assert seen, "paragraphs before the damage"
    with pytest.raises(kx_swf.MovieError, match="not a SWF"):
        list(kx_swf.iter_paragraphs(b"PK\x03\x04"))


def test_script_text(samples, golden):
    movie = kx_swf.read(samples / "scripted.swf", script_text=True)
    assert [(s.text, s.sink, s.as_version) for s in movie.script_text] == [
        ("Open daily from ten to six", "field variable", 2),
        ("Closed on Mondays & holidays", "htmlText", 2),
        ("Play the guided tour", "accessibility name", 2),
        ("Welcome aboard,", "text", 3),
    ]
    assert movie.text + "\n" == (golden / "scripted.txt").read_text()
    assert movie.document["script_text"][0] == {
        "text": "Open daily from ten to six", "sink": "field variable",
        "as": 2}
    # Not asked for: not read, and the document is as before.
    plain = kx_swf.read(samples / "scripted.swf")
    assert plain.script_text == [] and "script_text" not in plain.document
    assert plain.paragraphs == movie.paragraphs


def test_bytes_are_data_and_paths_are_str_or_pathlike(samples, tmp_path):
    # bytes holding a path were read as movie data and said only "not a
    # SWF movie"; the rule is one: bytes are data, a path is a str or an
    # os.PathLike, also for a name that is not UTF-8.
    raw_name = bytes(tmp_path) + b"/caf\xe9.swf"
    with open(raw_name, "wb") as out:
        out.write((samples / "brochure.swf").read_bytes())
    want = kx_swf.read(samples / "brochure.swf").paragraphs
    as_str = os.fsdecode(raw_name)  # surrogateescape keeps the byte
    for path in (as_str, Path(as_str)):
        movie = kx_swf.read(path)
        assert movie.paragraphs == want
        assert os.fsencode(movie.file) == raw_name
        assert [p.text for p in kx_swf.iter_paragraphs(path)] == want
        assert kx_swf.read_document(path)["file_bytes"]
    for data in (raw_name, bytearray(raw_name), memoryview(raw_name)):
        with pytest.raises(kx_swf.MovieError,
                           match="a path must be a str or an os.PathLike"):
            kx_swf.read(data)
    with pytest.raises(kx_swf.MovieError, match="a path must be a str"):
        list(kx_swf.iter_paragraphs(raw_name))
    with pytest.raises(TypeError, match="a movie is a path .* not int"):
        kx_swf.read(3)
    with pytest.raises(TypeError, match="not NoneType"):
        kx_swf.iter_paragraphs(None)


def test_code_page_chosen_forced_and_reported(samples, golden):
    """code-pages: the page a font's name says, the page detected, the
    page forced by name or number, and none without the extension."""
    pages, texts = samples / "code-pages", golden / "code-pages"
    turkish = kx_swf.read(pages / "turkish.swf")
    assert turkish.text + "\n" == (texts / "turkish.txt").read_text(
        encoding="utf-8")
    assert (turkish.code_page, turkish.code_page_source) == (
        "windows-1254", "font name")
    russian = kx_swf.read(pages / "russian.swf")
    assert (russian.code_page, russian.code_page_source) == (
        "windows-1251", "detected")
    assert russian.document["code_page"] == "windows-1251"
    for page in (1252, "windows-1252", "cp1252"):
        forced = kx_swf.read(pages / "russian.swf", code_page=page)
        assert forced.text.startswith("Äîáðî")
        assert forced.code_page_source == "option"
    assert kx_swf.read(samples / "brochure.swf").code_page is None
    plain = kx_swf.read(pages / "turkish.swf",
                        extensions=["definefont3", "text-as-written"])
    assert plain.code_page is None and "Ýstanbul" in plain.text
    with pytest.raises(ValueError):
        kx_swf.read(pages / "turkish.swf", code_page="latin-1")
    with pytest.raises(ValueError, match="code_page 437"):
        kx_swf.read(pages / "turkish.swf", code_page=437)
