#!/usr/bin/env python3
"""Writes cmake/startup-order.txt: the functions of the program's own code that run when it
starts and installs a model, and when it starts headless and answers /v1/status, recorded
with valgrind's callgrind. The linker lays these functions out side by side, so that the
start and the install map a few pages of the program's code instead of nearly all of it.
A list that has grown old costs only memory, never correctness: run this again after
larger changes and compare `make bench`'s peak memory of the model install.

    tools/startup-order/record.py [--build build]"""

import argparse, http.server, json, os, re, shutil, signal, socket, struct, subprocess
import tempfile, threading, time

MODEL_SIZE = 1 << 20


def gguf_file():
    header = b"GGUF" + struct.pack("<IQQ", 3, 1, 0) + struct.pack("<Q", 1) + b"w"
    header += struct.pack("<IQIQ", 1, (MODEL_SIZE - 64) // 4, 0, 0)
    return header.ljust(64, b"\0") + bytes(MODEL_SIZE - 64)


def serve(port_holder):
    body = gguf_file()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            port = port_holder[0]
            if self.path.startswith("/v1/models/registry"):
                data = json.dumps([{"id": "order-model", "name": "Order", "version": "1", "sizeBytes": MODEL_SIZE,
                                    "downloadUrl": f"http://127.0.0.1:{port}/model.gguf"}]).encode()
            elif self.path == "/model.gguf":
                data = body
            else:
                data = b""
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    port_holder[0] = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def executed_functions(callgrind_file, program):
    """The mangled names of the functions of `program` that ran, from a callgrind output file."""
    names, objects, found = {}, {}, set()
    current_object = None

    def name_of(text, table):
        m = re.match(r"\((\d+)\)(?: (.*))?$", text)
        if not m:
            return text
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
        return table[m.group(1)]

    with open(callgrind_file) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                current_object = name_of(line[3:], objects)
            elif line.startswith("cob="):
                name_of(line[4:], objects)
            elif line.startswith("cfn="):
                name_of(line[4:], names)
            elif line.startswith("fn="):
                fn = name_of(line[3:], names)
                if current_object and os.path.basename(current_object) == program:
                    found.add(re.sub(r"'\d+$", "", fn))
    return {n for n in found if not n.startswith("0x") and not n.startswith("(")}


def callgrind(out, args):
    return ["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}"] + args


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    a = p.parse_args()
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(a.build)
    work = tempfile.mkdtemp(prefix="tavrel-order-")
    port = [0]
    server = serve(port)
    home = os.path.join(work, "home")
    os.makedirs(home, mode=0o700)
    env = dict(os.environ, HOME=home, TAVREL_API_URL=f"http://127.0.0.1:{port[0]}")
    functions = set()
    try:
        invoke = os.path.join(build, "tavrel-invoke")
        subprocess.run([invoke, "get_hardware_profile"], env=env, check=True, stdout=subprocess.DEVNULL)
        out = os.path.join(work, "install.out")
        subprocess.run(callgrind(out, [invoke, "install_model", '{"modelId":"order-model"}']), env=env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        functions |= executed_functions(out, "tavrel-invoke")

        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            api_port = s.getsockname()[1]
        with open(os.path.join(home, ".tavrel", "config.json"), "w") as f:
            f.write('{"manager":{"apiPort":%d,"autoStartRuntime":false}}' % api_port)
        out = os.path.join(work, "headless.out")
        proc = subprocess.Popen(callgrind(out, [os.path.join(build, "tavrel-manager"), "--headless"]),
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while True:
            try:
                with socket.create_connection(("127.0.0.1", api_port), timeout=5) as s:
                    s.sendall(b"GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                    if s.recv(16).startswith(b"HTTP/1.1 200"):
                        break
            except OSError:
                pass
            if time.monotonic() > deadline or proc.poll() is not None:
                raise SystemExit("the headless program did not answer /v1/status")
            time.sleep(0.5)
        proc.send_signal(signal.SIGTERM)
        proc.wait(60)
        functions |= executed_functions(out, "tavrel-manager")
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    target = os.path.join(source, "cmake", "startup-order.txt")
    with open(target, "w") as f:
        f.write("# Written by tools/startup-order/record.py: the functions that run at the program's start,\n"
                "# in a model install and in a headless start that answers /v1/status. The linker puts them\n"
                "# side by side (see CMakeLists.txt).\n")
        for name in sorted(functions):
            f.write(name + "\n")
    print(f"{len(functions)} functions written to {target}")


if __name__ == "__main__":
    main()
