"""swftext serve over real clients: http.client, curl, raw sockets.

Every status the server gives is reached by a crafted request; the text it
serves is checked against swftext itself."""

import http.client
import json
import re
import shutil
import signal
import socket
import subprocess
import threading
import time
import zlib

import pytest

# A movie of SWF 6 that holds no text: header, an empty frame rect, and
# the End tag.
NO_TEXT = (b"FWS\x06" + (15).to_bytes(4, "little") + b"\x00" + b"\x00\x0c"
           + b"\x01\x00" + b"\x00\x00")


def request(server, method, path, body=None, headers=None, timeout=30):
    connection = http.client.HTTPConnection(server.host, server.port,
                                            timeout=timeout)
    try:
        headers = headers or {}
        # With the header given, http.client leaves the coding to us.
        chunked = headers.get("Transfer-Encoding") == "chunked"
        connection.request(method, path, body=body, headers=headers,
                           encode_chunked=chunked)
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def swftext_output(swftext, data, *options):
    return subprocess.run([str(swftext), *options, "-"], input=data,
                          capture_output=True, timeout=60).stdout


def sample_movies(samples):
    return sorted(samples.glob("*.swf"))


# --- What is served is what swftext prints --------------------------------

def test_tika_and_text_are_what_swftext_prints(server, swftext, samples):
    for movie in sample_movies(samples):
        data = movie.read_bytes()
        status, headers, body = request(server, "PUT", "/text", data)
        assert status == 200, movie.name
        assert headers["Content-Type"] == "application/json"
        assert body == swftext_output(swftext, data, "--json"), movie.name
        status, headers, body = request(server, "PUT", "/tika", data)
        text = swftext_output(swftext, data)
        assert (status, body) == ((200, text) if text else (204, b"")), \
            movie.name
        if status == 200:
            assert headers["Content-Type"] == "text/plain; charset=UTF-8"


def test_text_equals_swftext_json_on_every_corpus_movie(server, swftext,
                                                        corpus):
    movies = sorted(path for path in corpus.rglob("*")
                    if path.is_file() and path.suffix.lower() == ".swf")
    if not movies:
        pytest.skip("the corpus holds no .swf files")
    connection = http.client.HTTPConnection(server.host, server.port,
                                            timeout=60)
    for movie in movies:
        data = movie.read_bytes()
        connection.request("PUT", "/text", body=data)
        response = connection.getresponse()
        assert response.read() == swftext_output(swftext, data, "--json"), \
            str(movie)
    connection.close()


def test_tika_metadata_forms(server, samples):
    data = (samples / "html_links.swf").read_bytes()
    status, headers, body = request(server, "PUT", "/tika", data,
                                    {"Accept": "application/json"})
    assert status == 200 and headers["Content-Type"] == "application/json"
    meta = json.loads(body)
    assert meta["Content-Type"] == "application/x-shockwave-flash"
    assert "https://example.org/guide" in meta["X-TIKA:content"]
    assert meta["swf:version"] == "8" and meta["swf:signature"] == "FWS"
    for path, xhtml in (("/rmeta", True), ("/rmeta/text", False)):
        status, headers, body = request(server, "PUT", path, data)
        assert status == 200 and headers["Content-Type"] == "application/json"
        documents = json.loads(body)
        assert len(documents) == 1
        document = documents[0]
        for key in ("Content-Type", "X-TIKA:content", "X-TIKA:Parsed-By",
                    "X-TIKA:parse_time_millis", "swf:version",
                    "swf:signature"):
            assert key in document, (path, key)
        assert document["X-TIKA:content"].startswith("<html") == xhtml
        assert "X-TIKA:EXCEPTION:runtime" not in document


def test_link_targets_and_extensions_from_headers(server, swftext, samples):
    data = (samples / "html_links.swf").read_bytes()
    _, _, body = request(server, "PUT", "/tika", data,
                         {"X-Kx-Link-Targets": "off"})
    assert body == swftext_output(swftext, data, "--no-link-targets")
    _, _, body = request(server, "PUT", "/text", data,
                         {"X-Kx-Extensions": "none"})
    assert body == swftext_output(swftext, data, "--json", "--strict")


def test_script_text_from_its_header(server, swftext, samples, make_warc,
                                     tmp_path):
    plain = (samples / "scripted.swf").read_bytes()
    # Its CWS form too: the scripts are read from the filter's inflation.
    compressed = b"CWS" + plain[3:8] + zlib.compress(plain[8:])
    on = {"X-Kx-Script-Text": "on"}
    for data in (plain, compressed):
        _, _, body = request(server, "PUT", "/text", data, on)
        assert body == swftext_output(swftext, data, "--json", "--script-text")
        expected = [s["text"] for s in json.loads(body)["script_text"]]
        assert "Play the guided tour" in expected
        _, _, body = request(server, "PUT", "/text", data,
                             {"X-Kx-Script-Text": "off"})
        assert body == swftext_output(swftext, data, "--json")
        assert b"script_text" not in body
        # Tika's answers: the content as without, the strings beside it.
        for path in ("/rmeta", "/rmeta/text"):
            _, _, without = request(server, "PUT", path, data)
            _, _, body = request(server, "PUT", path, data, on)
            document, = json.loads(body)
            document_without, = json.loads(without)
            assert document["swf:script_text"] == expected
            assert "swf:script_text" not in document_without
            assert document["X-TIKA:content"] == \
                document_without["X-TIKA:content"]
        _, _, body = request(server, "PUT", "/tika", data,
                             {**on, "Accept": "application/json"})
        assert json.loads(body)["swf:script_text"] == expected
        _, _, body = request(server, "PUT", "/tika", data, on)
        assert body == swftext_output(swftext, data)
    archive = tmp_path / "movies.warc.gz"
    subprocess.run([str(make_warc), str(archive),
                    *map(str, sample_movies(samples))], check=True,
                   timeout=60)
    data = archive.read_bytes()
    _, _, body = request(server, "PUT", "/archive", data, on)
    assert body == swftext_output(swftext, data, "--jsonl", "--warc",
                                  "--script-text")
    assert b'"script_text":[{' in body


def test_code_page_from_its_header(server, swftext, samples, make_warc,
                                   tmp_path):
    russian = (samples / "code-pages" / "russian.swf").read_bytes()
    # Every way --code-page names a page, and auto: what swftext prints.
    for page in ("1254", "windows-1254", "cp1254", "WINDOWS-1254",
                 "shift_jis", "auto"):
        header = {"X-Kx-Code-Page": page}
        _, _, body = request(server, "PUT", "/text", russian, header)
        assert body == swftext_output(swftext, russian, "--json",
                                      "--code-page", page), page
        _, _, body = request(server, "PUT", "/tika", russian, header)
        assert body == swftext_output(swftext, russian, "--code-page",
                                      page), page
    _, _, body = request(server, "PUT", "/rmeta/text", russian,
                         {"X-Kx-Code-Page": "1254"})
    document, = json.loads(body)
    assert (document["swf:code_page"], document["swf:code_page_source"]) == \
        ("windows-1254", "option")
    _, _, body = request(server, "PUT", "/rmeta/text", russian)
    assert json.loads(body)[0]["swf:code_page"] == "windows-1251"
    # An archive's movies, all read in the page asked for.
    archive = tmp_path / "pages.warc.gz"
    subprocess.run([str(make_warc), str(archive),
                    *map(str, sorted((samples / "code-pages").glob("*.swf")))],
                   check=True, timeout=60)
    data = archive.read_bytes()
    _, _, body = request(server, "PUT", "/archive", data,
                         {"X-Kx-Code-Page": "1254"})
    assert body == swftext_output(swftext, data, "--jsonl", "--warc",
                                  "--code-page", "1254")
    assert body.count(b'"code_page_source":"option"') == 2
    # curl, as a pipeline would send it.
    if shutil.which("curl") is not None:
        done = subprocess.run(
            ["curl", "-sS", "--fail", "-T", str(samples / "code-pages" /
                                                 "russian.swf"),
             "-H", "X-Kx-Code-Page: 1254", f"{server.url}/tika"],
            capture_output=True, timeout=30)
        assert done.stdout == swftext_output(swftext, russian, "--code-page",
                                             "1254")
    # A page it does not read: 400, with the message --code-page gives.
    for page in ("437", "65001", "latin-1", ""):
        status, _, body = request(server, "PUT", "/tika", russian,
                                  {"X-Kx-Code-Page": page})
        said = subprocess.run([str(swftext), "--code-page", page, "-"],
                              input=russian, capture_output=True, timeout=60)
        assert said.returncode == 2
        cli = said.stderr.decode().splitlines()[0]
        assert status == 400, page
        assert json.loads(body)["message"] == \
            "X-Kx-Code-Page: " + cli.removeprefix("swftext: --code-page: ")


def test_option_header_bytes_that_are_not_utf8_get_their_400(server, samples):
    # A refusal quoting such bytes failed its JSON answer: the connection
    # closed with no answer at all.
    movie = (samples / "brochure.swf").read_bytes()
    for name in ("X-Kx-Code-Page", "X-Kx-Extensions"):
        status, _, body = request(server, "PUT", "/tika", movie,
                                  {name: b"caf\xe9"})
        assert status == 400, name
        assert "caf\ufffd" in json.loads(body)["message"], name


def test_get_endpoints(server):
    status, headers, body = request(server, "GET", "/tika")
    assert status == 200 and body.startswith(b"This is Tika Server")
    assert re.fullmatch(r"[0-9a-f]{16}", headers["X-Request-Id"])
    status, _, body = request(server, "GET", "/version")
    assert status == 200 and body.startswith(b"swftext serve ")
    status, _, body = request(server, "GET", "/health")
    assert status == 200 and json.loads(body)["status"] == "ok"
    request(server, "PUT", "/tika", b"garbage")
    status, headers, body = request(server, "GET", "/metrics")
    assert status == 200 and headers["Content-Type"].startswith("text/plain")
    text = body.decode()
    # The Prometheus text format: comments, or a name, labels and a number.
    for line in text.splitlines():
        assert line.startswith("# ") or re.fullmatch(
            r"[a-z_]+(\{[^}]*\})? [0-9.e+-]+", line), line
    assert 'swftext_serve_requests_total{endpoint="/tika",code="415"} 1' in text
    assert "swftext_serve_workers 2" in text


# --- Every status by a crafted request -----------------------------------

def damaged_with_text(server, samples):
    """A prefix of a sample that reads as damaged but gave text."""
    data = (samples / "html_links.swf").read_bytes()
    for cut in range(len(data) - 1, 20, -1):
        _, _, body = request(server, "PUT", "/text", data[:cut])
        document = json.loads(body)
        if document["status"] == "damaged" and document["paragraphs"]:
            return data[:cut]
    pytest.fail("no prefix of html_links.swf is damaged with text")


def test_movie_statuses(server, samples):
    truncated = (samples / "static_text.swf").read_bytes()[:30]
    cases = [
        ("/tika", NO_TEXT, {}, 204),
        ("/tika", NO_TEXT, {"Accept": "application/json"}, 200),
        ("/rmeta", NO_TEXT, {}, 200),
        ("/tika", b"", {}, 415),
        ("/tika", b"<html>not a movie</html>", {}, 415),
        ("/rmeta/text", b"\x00" * 100, {}, 415),
        ("/text", b"garbage", {}, 415),
        ("/tika", truncated, {}, 422),
        ("/rmeta", truncated, {}, 422),
        ("/text", truncated, {}, 422),
    ]
    for path, body, headers, expected in cases:
        status, answer_headers, answer = request(server, "PUT", path, body,
                                                 headers)
        assert status == expected, (path, body[:20], answer)
        if status >= 400 and path != "/text":
            error = json.loads(answer)
            assert error["status"] == status and error["message"]
            assert error["request_id"] == answer_headers["X-Request-Id"]
    damaged = damaged_with_text(server, samples)
    status, _, body = request(server, "PUT", "/tika", damaged)
    assert status == 200 and body
    status, _, body = request(server, "PUT", "/rmeta/text", damaged)
    document = json.loads(body)[0]
    assert status == 200 and document["swf:status"] == "damaged"
    assert "filter error" in document["X-TIKA:EXCEPTION:runtime"]


def test_request_statuses(server, samples):
    movie = (samples / "html_links.swf").read_bytes()
    cases = [
        ("GET", "/nowhere", None, {}, 404),
        ("DELETE", "/tika", None, {}, 405),
        ("GET", "/text", None, {}, 405),
        ("PUT", "/tika", movie, {"X-Tika-Timeout-Millis": "soon"}, 400),
        ("PUT", "/tika", movie, {"X-Tika-Timeout-Millis": "0"}, 400),
        ("PUT", "/tika", movie, {"X-Kx-Extensions": "everything"}, 400),
        ("PUT", "/tika", movie, {"X-Kx-Link-Targets": "maybe"}, 400),
        ("PUT", "/text", movie, {"X-Kx-Script-Text": "yes please"}, 400),
        ("PUT", "/tika", movie, {"X-Kx-Code-Page": "latin-1"}, 400),
        ("PUT", "/tika", movie,
         {f"X-Filler-{i}": "x" for i in range(80)}, 431),
        ("GET", "/tika", None, {"X-Big": "x" * 40000}, 431),
    ]
    for method, path, body, headers, expected in cases:
        status, answer_headers, _ = request(server, method, path, body,
                                            headers)
        assert status == expected, (method, path, list(headers)[:1])
        if status == 405:
            assert "Allow" in answer_headers


def test_body_limits(start_server):
    server = start_server("--max-body-mib", "1", "--body-timeout-ms", "700")
    big = b"FWS" + b"\x00" * (2 << 20)
    # Declared too large: refused on the head, before a byte of the body
    # is read (so only the head is sent here).
    sock = socket.create_connection((server.host, server.port), timeout=10)
    sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
                 % len(big))
    assert sock.recv(65536).startswith(b"HTTP/1.1 413 ")
    sock.close()
    # Chunked: counted as it arrives, never a truncated answer.
    status, _, _ = request(server, "PUT", "/tika",
                           (big[i:i + 65536] for i in range(0, len(big),
                                                            65536)),
                           {"Transfer-Encoding": "chunked"})
    assert status == 413

    def slow():
        yield b"FWS"
        time.sleep(1.0)
        yield b"\x08" * 10

    status, _, body = request(server, "PUT", "/tika", slow(),
                              {"Transfer-Encoding": "chunked"})
    assert status == 408, body
    # A chunked body without end is cut off: the server does not read on.
    sock = socket.create_connection((server.host, server.port), timeout=10)
    sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\n"
                 b"Transfer-Encoding: chunked\r\n\r\n")
    chunk = b"%x\r\n" % 65536 + b"\x00" * 65536 + b"\r\n"
    sent = 0
    with pytest.raises(OSError):
        while sent < (512 << 20):
            sock.sendall(chunk)
            sent += len(chunk)
    sock.close()
    assert sent < (200 << 20)
    assert request(server, "GET", "/health")[0] == 200


def test_curl_clients(server, swftext, samples, tmp_path):
    if shutil.which("curl") is None:
        pytest.skip("no curl (Debian: curl; tools/setup.sh installs it)")
    movie = samples / "brochure.swf"
    expected = swftext_output(swftext, movie.read_bytes())
    for extra in ([], ["-H", "Transfer-Encoding: chunked"]):
        done = subprocess.run(
            ["curl", "-sS", "--fail", "-X", "PUT", "--data-binary",
             f"@{movie}", *extra, f"{server.url}/tika"],
            capture_output=True, timeout=30)
        assert done.returncode == 0, done.stderr
        assert done.stdout == expected
    done = subprocess.run(["curl", "-sS", "-T", str(movie),
                           f"{server.url}/text"], capture_output=True,
                          timeout=30)
    assert done.stdout == swftext_output(swftext, movie.read_bytes(),
                                         "--json")


def test_keep_alive_and_pipelining(server, samples):
    movies = [path.read_bytes() for path in sample_movies(samples)[:4]]
    connection = http.client.HTTPConnection(server.host, server.port,
                                            timeout=30)
    answers = []
    for data in movies * 2:
        connection.request("PUT", "/text", body=data)
        response = connection.getresponse()
        answers.append(response.read())
        assert response.status == 200
    connection.close()
    assert answers[:4] == answers[4:]
    # Pipelined: three requests at once on one connection, three answers
    # in order.
    sock = socket.create_connection((server.host, server.port), timeout=30)
    wire = b""
    for data in movies[:2]:
        wire += (b"PUT /text HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
                 % len(data) + data)
    wire += b"GET /version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
    sock.sendall(wire)
    received = b""
    while chunk := sock.recv(65536):
        received += chunk
    sock.close()
    assert received.count(b"HTTP/1.1 200") == 3
    assert answers[0] in received and answers[1] in received
    assert received.rstrip().endswith(b"swftext serve " +
                                      received.rsplit(b"swftext serve ", 1)[1]
                                      .rstrip())


# --- Workers: crashes, hangs, deadlines, restarts --------------------------

def test_crash_and_hang_fail_only_their_own_request(start_server, samples):
    server = start_server("--workers", "4", "--timeout-ms", "1500",
                          faults=True)
    movie = (samples / "brochure.swf").read_bytes()
    expected = request(server, "PUT", "/text", movie)[2]
    results = {}

    def run(name, body, delay=0.0):
        time.sleep(delay)
        results[name] = request(server, "PUT", "/text", body)

    threads = [threading.Thread(target=run, args=("crash", b"KX-TEST-CRASH")),
               threading.Thread(target=run, args=("hang", b"KX-TEST-HANG"))]
    threads += [threading.Thread(target=run, args=(f"good{i}", movie,
                                                   0.05 * i))
                for i in range(12)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    assert results["crash"][0] == 503
    assert results["crash"][1]["Retry-After"] == "5"
    assert results["hang"][0] == 504
    for i in range(12):
        assert results[f"good{i}"][0] == 200
        assert results[f"good{i}"][2] == expected
    assert server.wait_for_log(r"worker \d+ replaced \(crashed, signal 6")
    assert server.wait_for_log(r"worker \d+ replaced \(deadline, signal 9")
    metrics = request(server, "GET", "/metrics")[2].decode()
    assert 'swftext_serve_worker_restarts_total{reason="crashed"} 1' in metrics
    assert 'swftext_serve_worker_restarts_total{reason="deadline"} 1' in metrics
    # The pool is whole again.
    for _ in range(6):
        assert request(server, "PUT", "/text", movie)[0] == 200


def test_timeout_header_is_honoured_up_to_the_cap(start_server):
    server = start_server("--workers", "1", "--timeout-ms", "5000",
                          "--max-timeout-ms", "800", faults=True)
    for asked, longest in (("300", 0.29), ("60000", 0.79)):
        started = time.monotonic()
        status, _, body = request(server, "PUT", "/tika", b"KX-TEST-HANG",
                                  {"X-Tika-Timeout-Millis": asked})
        took = time.monotonic() - started
        assert status == 504, body
        assert longest <= took < longest + 1.5


def test_recycled_after_requests_and_memory(start_server):
    server = start_server("--workers", "1", "--worker-requests", "3",
                          "--worker-memory-mib", "64", faults=True)
    for _ in range(3):
        request(server, "PUT", "/tika", b"nothing")
    assert server.wait_for_log(r"replaced \(served 3 requests")
    status, _, _ = request(server, "PUT", "/tika", b"KX-TEST-MEMORY:100")
    assert status == 415
    assert server.wait_for_log(r"replaced \(memory \d+ MiB")


def test_full_pool_answers_429_and_full_queue_503(start_server):
    server = start_server("--workers", "1", "--queue", "1",
                          "--queue-wait-ms", "200", faults=True)
    results = {}

    def run(name, body):
        results[name] = request(server, "PUT", "/tika", body)

    holder = threading.Thread(target=run, args=("holder",
                                                b"KX-TEST-SLEEP:1500"))
    holder.start()
    time.sleep(0.3)
    waiter = threading.Thread(target=run, args=("waiter", b"x"))
    waiter.start()
    time.sleep(0.05)
    # The worker is busy and one request waits: no room for another.
    status, headers, _ = request(server, "PUT", "/tika", b"y")
    assert status == 503 and headers["Retry-After"] == "1"
    waiter.join(10)
    holder.join(10)
    assert results["waiter"][0] == 429
    assert results["waiter"][1]["Retry-After"] == "1"
    assert results["holder"][0] == 415


# --- Archives ----------------------------------------------------------

def test_archive_is_swftext_jsonl(server, swftext, samples, make_warc,
                                  tmp_path):
    archive = tmp_path / "movies.warc.gz"
    subprocess.run([str(make_warc), str(archive),
                    *map(str, sample_movies(samples))], check=True,
                   timeout=60)
    data = archive.read_bytes()
    status, headers, body = request(server, "PUT", "/archive", data)
    assert status == 200
    assert headers["Content-Type"] == "application/x-ndjson"
    assert headers.get("Transfer-Encoding") == "chunked"
    assert body == swftext_output(swftext, data, "--jsonl", "--warc")
    assert len(body.splitlines()) == len(sample_movies(samples))
    _, _, body = request(server, "PUT", "/archive", data,
                         {"X-Kx-Link-Targets": "off"})
    assert body == swftext_output(swftext, data, "--jsonl", "--warc",
                                  "--no-link-targets")


def test_archive_cut_short_by_its_worker_says_so(start_server):
    server = start_server("--workers", "1", faults=True)
    status, _, body = request(server, "PUT", "/archive", b"KX-TEST-CRASH")
    assert status == 200
    last = json.loads(body.splitlines()[-1])
    assert last["serve_error"]["status"] == 503


# --- Stopping ----------------------------------------------------------

def test_sigterm_lets_requests_in_flight_finish(start_server):
    server = start_server("--workers", "1", "--grace-ms", "5000",
                          "--max-body-mib", "8", faults=True)
    # A body past the memory bound goes to a temporary file.
    big = b"KX-TEST-SLEEP:800" + b"\x00" * (3 << 20)
    results = {}
    thread = threading.Thread(
        target=lambda: results.update(
            answer=request(server, "PUT", "/tika", big)))
    thread.start()
    time.sleep(0.4)
    server.process.send_signal(signal.SIGTERM)
    thread.join(10)
    assert results["answer"][0] == 415
    assert server.process.wait(10) == 0
    assert server.wait_for_log(r"stopped")
    with pytest.raises(OSError):
        socket.create_connection((server.host, server.port), timeout=2)


def test_sigterm_past_the_grace_ends_what_still_reads(start_server):
    server = start_server("--workers", "1", "--grace-ms", "300",
                          "--timeout-ms", "60000", faults=True)
    results = {}
    thread = threading.Thread(
        target=lambda: results.update(
            answer=request(server, "PUT", "/tika", b"KX-TEST-HANG")))
    thread.start()
    time.sleep(0.3)
    started = time.monotonic()
    server.process.send_signal(signal.SIGTERM)
    assert server.process.wait(10) == 0
    assert time.monotonic() - started < 5
    thread.join(10)
    assert results["answer"][0] == 503
    assert server.wait_for_log(r"grace period over")


def test_a_head_sent_a_byte_at_a_time_is_cut_off(start_server):
    server = start_server("--head-timeout-ms", "600")
    sock = socket.create_connection((server.host, server.port), timeout=10)
    started = time.monotonic()
    with pytest.raises(OSError):
        sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\n")
        # Each byte well within the idle timeout, the head never whole.
        for _ in range(100):
            sock.sendall(b"X")
            time.sleep(0.1)
            try:
                if sock.recv(1, socket.MSG_DONTWAIT | socket.MSG_PEEK) == b"":
                    raise ConnectionResetError("closed")
            except BlockingIOError:
                pass  # still open, nothing to read
    assert time.monotonic() - started < 3
    sock.close()
    assert server.wait_for_log(r"no whole request head within 600 ms")
    # Keep-alive between requests is no head being sent slowly as long as
    # the next request comes within the limit.
    connection = http.client.HTTPConnection(server.host, server.port,
                                            timeout=10)
    for _ in range(3):
        connection.request("GET", "/version")
        assert connection.getresponse().read().startswith(b"swftext serve")
        time.sleep(0.3)
    connection.close()
