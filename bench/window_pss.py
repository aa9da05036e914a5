#!/usr/bin/env python3
"""The window's memory: proportional set size of the program and every process it started
(WebKit's web and network processes), under a private Xvfb, after it has run for a while.

    bench/window_pss.py [--build build] [--wait 60] [--home DIR] [--chat N] [--tools build]

Without --home a fresh home is used: the window shows the sign-in page. With --home (a home
whose ~/.tavrel holds a stored session and a conversation) it shows what that home opens to.
With --chat N the fresh home is signed in (against the cloud stand-in, through the test host's
command endpoint) and holds one conversation of N messages, which is opened in the window with
a click (xdotool) before the wait; build/artifacts/window-chat.png shows what was measured
(needs Debian's xdotool and x11-apps: `apt-get install xdotool x11-apps`). The stand-in and the
test host come from --tools, a build with the tests (the release build has none; default: --build).
Prints one line per process and the total, in MB (1 MB = 10^6 bytes). Other processes that map
WebKit (another window, window tests) take a share of its pages and lower the PSS figures; run as
root, the bench also prints each figure "own", with every shared library page counted once among
the window's processes and split with no other program: steady from run to run, and an upper
bound, since libc, GLib, GTK and the like count in full there although every program shares them."""

import argparse, array, collections, json, os, re, shutil, signal, socket, sqlite3, struct, subprocess, tempfile, time, urllib.request, zlib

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

def others_mapping(library, ours):
    """Processes outside ours that map the library."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in ours:
            try:
                with open(f"/proc/{entry}/maps") as f:
                    if library in f.read():
                        found.append(int(entry))
            except OSError:
                pass
    return found

MAPPING = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \d+\s*(.*)$")

def file_pages(pid):
    """The resident pages of pid's file mappings, {frame: times mapped}, and those mappings' PSS in kB."""
    pages, pss, current = collections.Counter(), 0, None
    with open(f"/proc/{pid}/smaps") as smaps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for line in smaps:
            mapping = MAPPING.match(line)
            if mapping:
                path = mapping.group(3)
                current = path.startswith("/") and not path.startswith(("/memfd:", "/SYSV", "/dev/"))
                if current:
                    first, last = int(mapping.group(1), 16) // 4096, int(mapping.group(2), 16) // 4096
                    pagemap.seek(first * 8)
                    for entry in array.array("Q", pagemap.read((last - first) * 8)):
                        if entry >> 63:
                            pages[entry & ((1 << 55) - 1)] += 1
            elif current and line.startswith("Pss:"):
                pss += int(line.split()[1])
    return pages, pss

def own_kb(ours):
    """Each process's share of the pages the window's processes keep resident, every page counted
    once among them and never split with other programs: steady however many other processes map
    the same libraries (needs root, for the page frames)."""
    ours = {pid: file_pages(pid) for pid in ours}
    group = collections.Counter()
    for pages, _ in ours.values():
        group.update(pages)
    return {pid: pss_kb(pid) - pss + 4 * sum(times / group[frame] for frame, times in pages.items())
            for pid, (pages, pss) in ours.items()}

def start_cloud(build):
    cloud = subprocess.Popen([os.path.join(build, "fakes", "fake_cloud"), "--account", "bench@example.com:bench-password"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return cloud, f"http://127.0.0.1:{cloud.stdout.readline().strip()}"

def sign_in(build, home, cloud_url):
    env = dict(os.environ, HOME=home, TAVREL_API_URL=cloud_url)
    host = subprocess.Popen([os.path.join(build, "tavrel-ui-host")], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        port, token = host.stdout.readline().split()
        body = json.dumps({"cmd": "sign_in", "args": {"email": "bench@example.com", "password": "bench-password"}})
        request = urllib.request.Request(f"http://127.0.0.1:{port}/ipc/invoke", data=body.encode(),
                                         headers={"X-Tavrel-Token": token, "Content-Type": "application/json"})
        reply = json.load(urllib.request.urlopen(request, timeout=60))
        if not reply.get("ok"):
            raise SystemExit(f"sign-in failed: {reply}")
    finally:
        host.send_signal(signal.SIGTERM)
        host.wait(30)

def add_conversation(home, count):
    """One conversation of count messages, alternating user and assistant, with markdown and code."""
    db = sqlite3.connect(os.path.join(home, ".tavrel", "tavrel.db"))
    with db:
        db.execute("INSERT INTO conversations (id, title, model_id) VALUES ('bench-chat', 'Benchmark chat', 'bench-model')")
        for i in range(count):
            role = "user" if i % 2 == 0 else "assistant"
            text = (f"Question {i}: how do I read a file line by line?" if role == "user" else
                    f"Answer {i}: open it and loop.\n\n```python\nwith open('f') as f:\n    for line in f:\n"
                    f"        print(line)\n```\n\n- one\n- two\n\n" + "Some **explanation** text. " * 20)
            db.execute("INSERT INTO messages (id, conversation_id, role, content, model_id, timestamp) "
                       "VALUES (?, 'bench-chat', ?, ?, 'bench-model', datetime('now', ?))",
                       (f"m{i:04d}", role, text, f"+{i} seconds"))
    db.close()

def screenshot(env):
    return subprocess.run(["xwd", "-root", "-silent"], env=env, capture_output=True, check=True).stdout

def open_conversation(display, build):
    """Opens the chat page and its first recent conversation with clicks where they sit in the
    default 1200x800 window (BENCH_CHAT_CLICKS="x,y;x,y" moves them); the screenshot shows the
    result. Fails when the click on the conversation changed nothing on the screen."""
    env = dict(os.environ, DISPLAY=f":{display}")
    window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Tavrel"], env=env,
                            capture_output=True, text=True, timeout=60).stdout.split()[0]
    subprocess.run(["xdotool", "windowmove", window, "0", "0"], env=env, check=True)
    before = None
    for place in os.environ.get("BENCH_CHAT_CLICKS", "73,107;305,126").split(";"):
        before = screenshot(env)
        x, y = place.split(",")
        # The recent-chats panel opens on hover: the pointer rests before the click.
        subprocess.run(["xdotool", "mousemove", "--sync", x, y], env=env, check=True)
        time.sleep(1.5)
        subprocess.run(["xdotool", "mousedown", "1", "sleep", "0.15", "mouseup", "1"], env=env, check=True)
        time.sleep(3)
    after = screenshot(env)
    artifacts = os.path.join(build, "artifacts")
    os.makedirs(artifacts, exist_ok=True)
    with open(os.path.join(artifacts, "window-chat.png"), "wb") as f:
        f.write(xwd_to_png(after))
    if after == before:
        raise SystemExit("the click on the recent conversation changed nothing: see artifacts/window-chat.png")

def xwd_to_png(xwd):
    """A TrueColor XWD dump of 24 or 32 bits a pixel (xwd gives either of Xvfb's screen) as PNG bytes."""
    fields = struct.unpack(">25I", xwd[:100])
    header_size, width, height, byte_order, bits_per_pixel, bytes_per_line, ncolors = (
        fields[0], fields[4], fields[5], fields[7], fields[11], fields[12], fields[19])
    step = bits_per_pixel // 8
    pixels = xwd[header_size + ncolors * 12:]
    rgb = (lambda p: p[step - 3:step]) if byte_order else (lambda p: p[2::-1])
    rows = b"".join(b"\0" + b"".join(rgb(pixels[y * bytes_per_line + x * step: y * bytes_per_line + (x + 1) * step])
                                      for x in range(width)) for y in range(height))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--wait", type=float, default=60)
    p.add_argument("--home")
    p.add_argument("--chat", type=int, default=0)
    p.add_argument("--tools")
    a = p.parse_args()
    build = os.path.abspath(a.build)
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
    cloud = None
    try:
        if a.chat:
            tools = os.path.abspath(a.tools or a.build)
            cloud, cloud_url = start_cloud(tools)
            os.environ["TAVREL_API_URL"] = cloud_url
            sign_in(tools, home, cloud_url)
            add_conversation(home, a.chat)
        for _ in range(200):
            if os.path.exists(f"/tmp/.X11-unix/X{display}"):
                break
            time.sleep(0.05)
        env = dict(os.environ, HOME=home, DISPLAY=f":{display}")
        env.pop("WAYLAND_DISPLAY", None)
        env.setdefault("TAVREL_API_URL", "http://127.0.0.1:9")
        app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if a.chat:
            time.sleep(10)
            open_conversation(display, build)
        time.sleep(a.wait)
        if app.poll() is not None:
            raise SystemExit(f"the program ended with {app.returncode}")
        ours = tree(app.pid)
        own = own_kb(ours) if os.geteuid() == 0 else {}
        total = total_own = 0
        for pid in ours:
            try:
                kb = pss_kb(pid)
                extra = f"   own {own[pid] / 1000:8.1f} MB" if pid in own else ""
                print(f"{name(pid):28s} {kb / 1000:8.1f} MB{extra}")
                total += kb
                total_own += own.get(pid, 0)
            except OSError:
                pass
        print(f"{'total PSS':28s} {total / 1000:8.1f} MB" + (f"   own {total_own / 1000:8.1f} MB" if own else ""))
        print(f"figure: window and its processes, PSS: {total / 1000:.3g} MB (no reference)")
        if own:
            print(f"figure: window and its processes, own: {total_own / 1000:.3g} MB (no reference)")
        others = others_mapping("libwebkit2gtk-4.1", set(ours))
        if others:
            print(f"note: {len(others)} other processes map WebKit: PSS splits its pages with them, 'own' does not")
    finally:
        if app and app.poll() is None:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(5)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        if cloud:
            cloud.terminate()
            cloud.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
