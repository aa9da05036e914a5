#!/usr/bin/env python3
"""Start until the first answer: `tavrel-manager --headless` until GET /v1/status answers,
against llama-server (or the stand-in build/fakes/fake_llama_server when none is on PATH)
until GET /health answers 200. Runs alternate between the two; prints the median of each.

    bench/startup_time.py [--build build] [--runs 21] [--server PATH --model tiny.gguf] [--tools build]

--server names the llama-server to start (`make bench` gives the pinned build of `make
runtime-cache` and the tests' tiny model). The stand-in comes from --tools, a build with the
tests (the release build has none; default: --build).

A run polls the port with a fresh connection every 0.5 ms from the moment the process is
started; the clock starts just before the fork. Every run uses a fresh HOME."""

import argparse, os, shutil, socket, statistics, subprocess, sys, tempfile, time

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

def ask(port, path):
    """The status code of GET path, or None when nothing answers yet."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
            head = s.recv(64)
            if not head.startswith(b"HTTP/1."):
                return None
            return int(head.split()[1])
    except OSError:
        return None

def timed(argv, env, port, path, want, limit=20.0):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while time.perf_counter() - start < limit:
            status = ask(port, path)
            if status is not None and (want is None or status == want):
                return (time.perf_counter() - start) * 1000
            if proc.poll() is not None:
                raise SystemExit(f"{argv[0]} ended with {proc.returncode} before answering")
            time.sleep(0.0005)
        raise SystemExit(f"{argv[0]} did not answer within {limit} s")
    finally:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--runs", type=int, default=21)
    p.add_argument("--model", help="GGUF file for a real llama-server")
    p.add_argument("--tools")
    p.add_argument("--server", help="the llama-server to start instead of the one on PATH")
    a = p.parse_args()
    manager = os.path.abspath(os.path.join(a.build, "tavrel-manager"))
    server = a.server or shutil.which("llama-server")
    # The stand-in serves any file; a real llama-server needs a model it can load.
    if server and not a.model and os.path.basename(server) != "fake_llama_server":
        raise SystemExit("a real llama-server needs --model")
    if not server:
        server = os.path.abspath(os.path.join(a.tools or a.build, "fakes", "fake_llama_server"))
    work = tempfile.mkdtemp(prefix="tavrel-startup-")
    model = a.model or os.path.join(work, "tiny.gguf")
    if not a.model:
        open(model, "wb").write(b"GGUF")
    ours, theirs = [], []
    try:
        for i in range(a.runs):
            home = os.path.join(work, f"home{i}")
            os.makedirs(os.path.join(home, ".tavrel"))
            port = free_port()
            with open(os.path.join(home, ".tavrel", "config.json"), "w") as f:
                f.write('{"manager":{"apiPort":%d,"autoStartRuntime":false}}' % port)
            env = dict(os.environ, HOME=home, TAVREL_API_URL="http://127.0.0.1:9")
            ours.append(timed([manager, "--headless"], env, port, "/v1/status", None))
            port = free_port()
            theirs.append(timed([server, "--model", model, "--host", "127.0.0.1", "--port", str(port),
                                 "--ctx-size", "512", "--threads", "1"], dict(os.environ), port, "/health", 200))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    name = os.path.basename(server)
    print(f"tavrel-manager --headless to /v1/status: median {statistics.median(ours):.1f} ms "
          f"(min {min(ours):.1f}, max {max(ours):.1f}, {a.runs} runs)")
    print(f"{name} to /health 200:            median {statistics.median(theirs):.1f} ms "
          f"(min {min(theirs):.1f}, max {max(theirs):.1f})")
    print(f"ratio: x{statistics.median(ours) / statistics.median(theirs):.2f}")
    reference = "the stand-in" if name == "fake_llama_server" else "llama-server"
    ratio = statistics.median(ours) / statistics.median(theirs)
    print(f"figure: start until the first answer: {statistics.median(ours):.3g} ms against {reference} "
          f"{statistics.median(theirs):.3g} ms: x{ratio:.2f}")

if __name__ == "__main__":
    main()
