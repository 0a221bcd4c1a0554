#!/usr/bin/python3
"""Start-up time and memory of the program beside a bare WebKitGTK browser.

In one harness, against one stand-in service, runs each side N times in
turn (after an unmeasured warm-up of each), each with a fresh home, and
measures the time from exec to the stand-in receiving the navigation to
the service page (GET / with Sec-Fetch-Mode: navigate; the shell page's
no-cors check before it does not count), then, some seconds after that,
the resident memory of the host process and the proportional memory (PSS)
of its whole process tree. Prints each run, the medians and the ratios
program / MiniBrowser.
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))

from harness import MINIBROWSER, SERVICE_URL, Harness, program_path  # noqa: E402


def _kib(path, field):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def is_service_navigation(request):
    return (request.method == "GET" and request.host == "brindal.ai" and request.url_path == "/"
            and request.is_navigation)


class Side:
    def __init__(self, label, argv):
        self.label, self.argv = label, argv
        self.startup_ms, self.host_rss_kib, self.tree_pss_kib, self.processes = [], [], [], []


def measure(h, side, run_dir, timeout, settle):
    """One run of one side; False (with a report) when it did not navigate in time."""
    home = os.path.join(run_dir, "home")
    env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
           "XDG_CACHE_HOME": os.path.join(home, ".cache")}
    for path in env.values():
        os.makedirs(path, exist_ok=True)
    mark = h.service.mark()
    program = h.launch(side.argv, env=env, name=side.label)
    try:
        request = None
        deadline = time.monotonic() + timeout
        while request is None and program.running() and time.monotonic() < deadline:
            try:
                request = h.wait_for_request(is_service_navigation, timeout=0.2, since=mark)
            except TimeoutError:
                pass
        if request is None:
            waited = time.monotonic() - program.started
            state = "still running" if program.running() else f"exited with {program.popen.returncode}"
            print(f"{side.label}: no navigation to {SERVICE_URL}/ ({state} after {waited:.1f} s);"
                  f" requests: {[str(r) for r in h.service.requests[mark:]]}", file=sys.stderr)
            tail = program.stderr_text()[-2000:]
            if tail:
                print(f"{side.label} standard error:\n{tail}", file=sys.stderr)
            return False
        time.sleep(settle)
        if not program.running():
            print(f"{side.label}: exited with {program.popen.returncode} after loading", file=sys.stderr)
            return False
        tree = program.process_tree()
        side.startup_ms.append((request.time - program.started) * 1000)
        side.host_rss_kib.append(_kib(f"/proc/{program.pid}/status", "VmRSS"))
        side.tree_pss_kib.append(sum(_kib(f"/proc/{pid}/smaps_rollup", "Pss") for pid in tree))
        side.processes.append(len(tree))
        return True
    finally:
        program.stop()


def _number(value, scale):
    return f"{value:g}" if scale is None else f"{value / scale:.1f}"


def report(a, b, runs, warmups, settle):
    rows = [("exec to navigation, ms", "startup_ms", 1.0),
            ("host process RSS, MiB", "host_rss_kib", 1024.0),
            ("process tree PSS, MiB", "tree_pss_kib", 1024.0),
            ("processes in the tree", "processes", None)]
    print(f"\nper run ({a.label} | {b.label}):")
    for title, attribute, scale in rows:
        values = lambda side: " ".join(_number(v, scale) for v in getattr(side, attribute))  # noqa: E731
        print(f"  {title:24} {values(a)} | {values(b)}")
    print(f"\nmedians of {runs} runs each ({warmups} warm-up run each not counted; memory {settle:g} s "
          "after the navigation):")
    print(f"  {'':24} {a.label:>22} {b.label:>22} {'ratio':>7}")
    for title, attribute, scale in rows:
        ma = statistics.median(getattr(a, attribute))
        mb = statistics.median(getattr(b, attribute))
        ratio = f"{ma / mb:.2f}" if mb else "-"
        print(f"  {title:24} {_number(ma, scale):>22} {_number(mb, scale):>22} {ratio:>7}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="measured runs of each side (at least 5)")
    parser.add_argument("--warmups", type=int, default=1, help="unmeasured runs of each side first")
    parser.add_argument("--program", default=program_path(), help="the program (default build/brindal-desktop)")
    parser.add_argument("--program-side", choices=("program", "minibrowser"), default="program",
                        help="what runs as the program: the program, or MiniBrowser to try the benchmark")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds from navigation to measuring memory")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for the navigation")
    options = parser.parse_args()
    if options.runs < 5:
        parser.error("--runs must be at least 5")

    url = SERVICE_URL + "/"
    if options.program_side == "program":
        if not os.access(options.program, os.X_OK):
            parser.error(f"{options.program} is not an executable: build it first (./dev build)")
        a = Side(os.path.basename(options.program), [options.program])
    else:
        a = Side("MiniBrowser as program", [MINIBROWSER, url])
    b = Side("MiniBrowser", [MINIBROWSER, url])

    with Harness() as h:
        total = options.warmups + options.runs
        for index in range(total):
            counted = index >= options.warmups
            for side in (a, b):
                kept = (list(side.startup_ms), list(side.host_rss_kib), list(side.tree_pss_kib),
                        list(side.processes))
                run_dir = os.path.join(h.root, "runs", f"{index:02d}-{side.label.replace(' ', '-')}")
                if not measure(h, side, run_dir, options.timeout, options.settle):
                    return 1
                if not counted:
                    side.startup_ms, side.host_rss_kib, side.tree_pss_kib, side.processes = kept
                print(f"{'run' if counted else 'warm-up'} {index + 1 - options.warmups if counted else index + 1}"
                      f" {side.label}: done", file=sys.stderr, flush=True)
        report(a, b, options.runs, options.warmups, options.settle)
    return 0


if __name__ == "__main__":
    sys.exit(main())
