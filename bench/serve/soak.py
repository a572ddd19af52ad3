#!/usr/bin/env python3
"""soak.py: swftext serve under a mix of good, damaged and hostile bodies.

Starts `swftext serve` on an ephemeral loopback port and for --seconds
sends, from --clients threads at once: movies, damaged movies (cut short),
garbage, slow senders, bodies over the size cap (declared and chunked),
chunked bodies without end, and with --faults bodies that crash or hang a
worker. Every request must be answered (with the status its kind expects),
but for the endless bodies, which the server must cut off. The server's
memory (its own and its workers', resident) is sampled every second; at
the end the figures are printed, and with --check the run fails when a
request went unanswered or the server's own memory grew past a bound.

  bench/serve/soak.py --swftext build/default/bin/swftext \
      --movies samples --seconds 180

Bounded in time (--seconds) and count (--max-requests); loopback only.
"""

import argparse
import collections
import http.client
import json
import os
import random
import re
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path


def start(swftext, args, faults):
    env = dict(os.environ)
    if faults:
        env["KX_SWF_SERVE_TEST_FAULTS"] = "1"
    process = subprocess.Popen([swftext, "serve", "--listen", "127.0.0.1:0",
                                *args], stderr=subprocess.PIPE, env=env)
    lines = []
    ready = threading.Event()
    port = []

    def gather():
        for raw in process.stderr:
            line = raw.decode("utf-8", "replace").rstrip()
            lines.append(line)
            found = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
            if found:
                port.append(int(found.group(1)))
                ready.set()
        ready.set()

    threading.Thread(target=gather, daemon=True).start()
    ready.wait(10)
    if not port:
        sys.exit("the server did not start:\n" + "\n".join(lines))
    return process, port[0], lines


def resident_kib(pid):
    """The resident memory of pid and of its children, in KiB."""
    total = 0
    own = 0
    pids = [pid]
    # Workers are children of whichever of the server's threads started
    # them.
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            pids += [int(child) for child in
                     (task / "children").read_text().split()]
        except OSError:
            pass
    for one in pids:
        try:
            for line in Path(f"/proc/{one}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    kib = int(line.split()[1])
                    total += kib
                    if one == pid:
                        own = kib
        except OSError:
            pass
    return own, total


def send(port, method, body, headers=None, timeout=30):
    connection = http.client.HTTPConnection("127.0.0.1", port,
                                            timeout=timeout)
    try:
        headers = headers or {}
        chunked = headers.get("Transfer-Encoding") == "chunked"
        connection.request(method, "/tika", body=body, headers=headers,
                           encode_chunked=chunked)
        response = connection.getresponse()
        response.read()
        return response.status
    finally:
        connection.close()


def endless(port):
    """A chunked body without end: the server must close the connection."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\n"
                 b"Transfer-Encoding: chunked\r\n\r\n")
    chunk = b"%x\r\n" % 65536 + b"\x00" * 65536 + b"\r\n"
    try:
        for _ in range(1 << 14):  # 1 GiB at most, then it failed
            sock.sendall(chunk)
        return "not cut off"
    except OSError:
        return "cut off"
    finally:
        sock.close()


def declared_too_large(port, cap):
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    try:
        sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\n"
                     b"Content-Length: %d\r\n\r\n" % (cap + 1))
        head = sock.recv(4096)
        return int(head.split()[1]) if head else 0
    finally:
        sock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--swftext", required=True)
    parser.add_argument("--movies", required=True,
                        help="folder of .swf files (searched recursively)")
    parser.add_argument("--seconds", type=float, default=180)
    parser.add_argument("--max-requests", type=int, default=1_000_000)
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--faults", action="store_true",
                        help="crash and hang workers too (test hooks)")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--log", help="write the server's log here")
    parser.add_argument("--memory-bound-mib", type=int, default=64,
                        help="with --check: how much the server's own "
                             "memory may grow once settled")
    options = parser.parse_args()

    movies = [path.read_bytes() for path in
              sorted(Path(options.movies).rglob("*"))
              if path.suffix.lower() == ".swf" and path.is_file()
              and path.stat().st_size < (4 << 20)][:400]
    if not movies:
        sys.exit("no movies under " + options.movies)
    cap_mib = 8
    cap = cap_mib << 20
    process, port, lines = start(
        options.swftext,
        ["--workers", str(options.workers), "--max-body-mib", str(cap_mib),
         "--body-timeout-ms", "1500", "--timeout-ms", "2000",
         "--queue", "256", "--queue-wait-ms", "20000"],
        options.faults)

    # 64 bytes every 60 ms: a body of 2 KiB takes about 1.9 s, past the
    # body timeout (1.5 s, 408) but within the time the server drains a
    # refused body (twice that), so it is answered.
    def slow_body(data):
        for i in range(0, len(data), 64):
            yield data[i:i + 64]
            time.sleep(0.06)

    # kind: (weight, action, what an answer may be)
    kinds = {
        # (a corpus holds files named .swf that are none: 415)
        "movie": (40, lambda rng: send(port, "PUT", rng.choice(movies)),
                  {200, 204, 415, 422}),
        "damaged": (20, lambda rng: send(
            port, "PUT", (lambda m: m[:rng.randrange(1, len(m))])(
                rng.choice(movies))), {200, 204, 415, 422}),
        "garbage": (10, lambda rng: send(
            port, "PUT", rng.randbytes(rng.randrange(0, 65536))), {415}),
        "slow": (3, lambda rng: send(
            port, "PUT", slow_body(rng.choice(movies)[:2048]),
            {"Transfer-Encoding": "chunked"}), {200, 204, 408, 415, 422}),
        "oversized": (3, lambda rng: declared_too_large(port, cap), {413}),
        "chunked-over": (3, lambda rng: send(
            port, "PUT", (b"\x00" * 65536 for _ in range(cap // 65536 + 4)),
            {"Transfer-Encoding": "chunked"}), {413}),
        "endless": (1, lambda rng: endless(port), {"cut off"}),
    }
    if options.faults:
        kinds["crash"] = (1, lambda rng: send(port, "PUT", b"KX-TEST-CRASH"),
                          {503})
        kinds["hang"] = (1, lambda rng: send(port, "PUT", b"KX-TEST-HANG"),
                         {504})
    names = list(kinds)
    weights = [kinds[name][0] for name in names]
    counts = collections.Counter()
    wrong = collections.Counter()
    failures = []
    lock = threading.Lock()
    deadline = time.monotonic() + options.seconds
    issued = [0]

    def client(seed):
        rng = random.Random(seed)
        while time.monotonic() < deadline:
            with lock:
                if issued[0] >= options.max_requests:
                    return
                issued[0] += 1
            name = rng.choices(names, weights)[0]
            try:
                got = kinds[name][1](rng)
            except Exception as error:  # an unanswered request
                got = f"{type(error).__name__}: {error}"
            with lock:
                counts[name] += 1
                if got not in kinds[name][2]:
                    wrong[name] += 1
                    if len(failures) < 20:
                        failures.append((name, got))

    samples = []

    def sampler():
        while time.monotonic() < deadline:
            samples.append(resident_kib(process.pid))
            time.sleep(1)

    started = time.monotonic()
    threads = [threading.Thread(target=client, args=(seed,))
               for seed in range(options.clients)]
    threads.append(threading.Thread(target=sampler))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - started
    samples.append(resident_kib(process.pid))
    metrics = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    metrics.request("GET", "/metrics")
    restarts = re.findall(r'restarts_total\{reason="(\w+)"\} (\d+)',
                          metrics.getresponse().read().decode())
    process.terminate()
    code = process.wait(30)

    if options.log:
        Path(options.log).write_text("\n".join(lines) + "\n")
    own = [sample[0] for sample in samples]
    total = [sample[1] for sample in samples]
    # The first samples are taken while the server warms up.
    settled = own[min(3, len(own) - 1):]
    report = {
        "seconds": round(elapsed, 1),
        "requests": sum(counts.values()),
        "per_second": round(sum(counts.values()) / elapsed, 1),
        "by_kind": dict(counts),
        "unexpected": dict(wrong),
        "examples": failures[:5],
        "server_rss_kib": {"first": own[0], "settled": settled[0],
                           "last": own[-1], "max": max(own)},
        "with_workers_rss_kib_max": max(total),
        "worker_restarts": {name: int(n) for name, n in restarts},
        "exit_status": code,
    }
    print(json.dumps(report, indent=2))
    if options.check:
        grown = own[-1] - settled[0]
        problems = []
        if wrong:
            problems.append(f"unexpected answers: {dict(wrong)}")
        if code != 0:
            problems.append(f"the server exited with {code}")
        if grown > options.memory_bound_mib << 10:
            problems.append(f"the server's memory grew by {grown} KiB")
        if problems:
            print("\n".join(lines[-30:]), file=sys.stderr)
            sys.exit("soak: " + "; ".join(problems))


if __name__ == "__main__":
    main()
