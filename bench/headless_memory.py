#!/usr/bin/env python3
"""Memory of an idle `tavrel-manager --headless` (fresh home, API answering, no runtime):
resident and proportional set size, private dirty memory and mapped shared libraries,
after it has run for a while.

    bench/headless_memory.py [--build build] [--wait 10]"""

import argparse, os, shutil, signal, socket, subprocess, tempfile, time

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--wait", type=float, default=10)
    a = p.parse_args()
    program = os.path.abspath(os.path.join(a.build, "tavrel-manager"))
    home = tempfile.mkdtemp(prefix="tavrel-headless-")
    os.makedirs(os.path.join(home, ".tavrel"))
    port = free_port()
    with open(os.path.join(home, ".tavrel", "config.json"), "w") as f:
        f.write('{"manager":{"apiPort":%d,"autoStartRuntime":false}}' % port)
    env = dict(os.environ, HOME=home, TAVREL_API_URL="http://127.0.0.1:9")
    proc = subprocess.Popen([program, "--headless"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(a.wait)
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(b"GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            answered = s.recv(16).startswith(b"HTTP/1.1 200")
        figures = {}
        with open(f"/proc/{proc.pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("Rss", "Pss", "Private_Dirty"):
                    figures[key] = int(rest.split()[0]) / 1000
        with open(f"/proc/{proc.pid}/maps") as f:
            libraries = {line.split()[-1] for line in f if ".so" in line.split()[-1]}
        print(f"API answering: {answered}")
        print(f"RSS {figures['Rss']:.1f} MB, PSS {figures['Pss']:.1f} MB, private dirty {figures['Private_Dirty']:.1f} MB")
        for key in ("Rss", "Pss"):
            print(f"figure: headless program, idle, {key.upper()}: {figures[key]:.3g} MB (no reference)")
        print(f"shared libraries mapped: {len(libraries)}")
        print(f"window toolkit mapped: {any(k in l for l in libraries for k in ('libgtk', 'libwebkit', 'libjavascriptcore'))}")
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(10)
        shutil.rmtree(home, ignore_errors=True)

if __name__ == "__main__":
    main()
