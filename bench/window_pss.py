#!/usr/bin/env python3
"""The window's memory: proportional set size of the program and every process it started
(WebKit's web and network processes), under a private Xvfb, after it has run for a while.

    bench/window_pss.py [--build build] [--wait 60] [--home DIR]

Without --home a fresh home is used: the window shows the sign-in page. With --home (a home
whose ~/.tavrel holds a stored session and a conversation) it shows what that home opens to.
Prints one line per process and the total, in MB (1 MB = 10^6 bytes)."""

import argparse, os, shutil, signal, socket, subprocess, tempfile, time

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise SystemExit("no free display number")

def pss_kb(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0

def tree(root):
    """root and its descendants, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out

def name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--wait", type=float, default=60)
    p.add_argument("--home")
    a = p.parse_args()
    program = os.path.abspath(os.path.join(a.build, "tavrel-manager"))
    work = tempfile.mkdtemp(prefix="tavrel-window-")
    home = a.home or os.path.join(work, "home")
    if not a.home:
        os.makedirs(os.path.join(home, ".tavrel"))
        with open(os.path.join(home, ".tavrel", "config.json"), "w") as f:
            f.write('{"manager":{"apiPort":%d,"autoStartRuntime":false}}' % free_port())
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        for _ in range(200):
            if os.path.exists(f"/tmp/.X11-unix/X{display}"):
                break
            time.sleep(0.05)
        env = dict(os.environ, HOME=home, DISPLAY=f":{display}")
        env.pop("WAYLAND_DISPLAY", None)
        env.setdefault("TAVREL_API_URL", "http://127.0.0.1:9")
        app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(a.wait)
        if app.poll() is not None:
            raise SystemExit(f"the program ended with {app.returncode}")
        total = 0
        for pid in tree(app.pid):
            try:
                kb = pss_kb(pid)
                print(f"{name(pid):28s} {kb / 1000:8.1f} MB")
                total += kb
            except OSError:
                pass
        print(f"{'total PSS':28s} {total / 1000:8.1f} MB")
    finally:
        if app and app.poll() is None:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(5)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
