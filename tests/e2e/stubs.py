"""Stand-ins for programs the tested program hands work to (any thread).

Each stub is a small script first on PATH that appends one JSON line per call
(argv, stdin, working directory, environment, and size and SHA-256 of
arguments that name files) to calls/<name>.jsonl and answers as configured in config/<name>.json.
"""

import json
import os
import time

STUB_NAMES = ("xdg-open", "pkexec", "zenity", "kdialog", "sudo")

_SCRIPT = r'''#!/usr/bin/python3
import hashlib, json, os, select, subprocess, sys, time
NAME = {name!r}
ROOT = {root!r}

def read_stdin():
    # Stdin may be a pipe nobody closes: take what arrives, briefly.
    try:
        if os.isatty(0):
            return ""
    except OSError:
        return ""
    chunks, deadline = [], time.monotonic() + 1.0
    while time.monotonic() < deadline:
        try:
            ready, _, _ = select.select([0], [], [], max(0.0, deadline - time.monotonic()))
        except (OSError, ValueError):
            break
        if not ready:
            break
        data = os.read(0, 65536)
        if not data:
            break
        chunks.append(data)
    return b"".join(chunks).decode("utf-8", "replace")

def file_facts(arg):
    try:
        if os.path.isfile(arg):
            with open(arg, "rb") as f:
                data = f.read()
            return {{"path": arg, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}}
    except OSError:
        pass
    return None

try:
    with open(os.path.join(ROOT, "config", NAME + ".json")) as f:
        config = json.load(f)
except (OSError, ValueError):
    config = {{}}
record = {{"argv": sys.argv, "stdin": read_stdin(), "cwd": os.getcwd(), "time": time.time(),
          "files": [f for f in map(file_facts, sys.argv[1:]) if f], "env": dict(os.environ)}}
with open(os.path.join(ROOT, "calls", NAME + ".jsonl"), "a") as f:
    f.write(json.dumps(record) + "\n")
sys.stdout.write(config.get("stdout", ""))
sys.stderr.write(config.get("stderr", ""))
sys.stdout.flush()
if config.get("run") and len(sys.argv) > 1:
    # pkexec and sudo can run the command they were given, options skipped.
    args = sys.argv[1:]
    while args and args[0].startswith("-"):
        args = args[1:]
    sys.exit(subprocess.call(args) if args else 0)
sys.exit(int(config.get("exit", 0)))
'''


class Stubs:
    def __init__(self, root):
        self.root = root
        self.bin = os.path.join(root, "bin")
        for sub in ("bin", "calls", "config"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        for name in STUB_NAMES:
            self.add(name)

    def add(self, name):
        """Puts one more recording stub on PATH."""
        path = os.path.join(self.bin, name)
        with open(path, "w") as script:
            script.write(_SCRIPT.format(name=name, root=self.root))
        os.chmod(path, 0o755)

    def configure(self, name, exit_code=0, stdout="", stderr="", run=False):
        """How `name` answers from its next call on: exit code, output, or running its command."""
        with open(os.path.join(self.root, "config", name + ".json"), "w") as f:
            json.dump({"exit": exit_code, "stdout": stdout, "stderr": stderr, "run": run}, f)

    def calls(self, name):
        """Every call of `name` so far, oldest first: dicts with argv, stdin, cwd, time, files, env."""
        try:
            with open(os.path.join(self.root, "calls", name + ".jsonl")) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_for_call(self, name, predicate=None, timeout=10.0, since=0):
        predicate = predicate or (lambda call: True)
        deadline = time.monotonic() + timeout
        while True:
            for call in self.calls(name)[since:]:
                if predicate(call):
                    return call
            if time.monotonic() >= deadline:
                raise TimeoutError(f"{name} was not called as expected within {timeout}s; "
                                   f"calls: {self.calls(name)}")
            time.sleep(0.05)
