#!/usr/bin/python3
"""Start-up time and memory of the program beside a bare WebKitGTK browser.

In one harness, against one stand-in service, runs each side N times in
turn (after an unmeasured warm-up of each), each with a fresh home, and
measures the time from exec to the stand-in receiving the navigation to
the service page (GET / with Sec-Fetch-Mode: navigate; the shell page's
no-cors check before it does not count), then, once the window has been
given a view of the program's size (MiniBrowser's window is resized so its
view below the toolbar matches) and some seconds after that, the
proportional memory (PSS) of the host process, of the web process and
of the whole process tree. A Chromium --app window is a third side when
Chromium is installed (./dev bench installs it).

Then, in alternating rounds, the first frames (frames.py: exec to the first
frame that shows the window at all, to the first dark frame, to the first
frame with the shell page's mark or text; MiniBrowser opens a page with the
shell page's background and text), and a scripted scroll of a long chat
page (requestAnimationFrame intervals while the page scrolls itself).

Prints each run, the medians and the ratios program / other side.
"""

import argparse
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))

import procfs  # noqa: E402
from frames import launch_watched  # noqa: E402
from harness import MINIBROWSER, SERVICE_URL, Harness, program_path  # noqa: E402
from standin import DEFAULT_PAGE  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
# Chromium as it would ship, less what a root account under Xvfb forces
# (no sandbox) and what a fresh profile would otherwise do on its own;
# it does not read the system bundle, so the stand-in's certificate is
# accepted by flag.
CHROMIUM_FLAGS = ["--no-sandbox", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--password-store=basic",
                  "--ignore-certificate-errors", "--window-size=1120,800"]

# A page with the shell page's ground and text, for MiniBrowser's first frame.
DARK_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Brindal</title></head>
<body style="margin:0;height:100vh;background:#09090b;color:#f5f7f2;display:grid;place-items:center;
font:400 15px/1.6 sans-serif"><main style="text-align:center"><h1 style="font-size:17px;font-weight:500">
Brindal</h1><p>Connecting\u2026</p></main></body></html>"""


# The web view's size on both sides while memory is measured and while the
# long page scrolls: the program's default window (its menu bar hidden).
# MiniBrowser's window is resized so that its view below the toolbar matches.
VIEWPORT = (1120, 800)


# The service page of the start-up runs: the stand-in's, telling its view's size.
SERVICE_PAGE = DEFAULT_PAGE.replace("</body>", """<script>
addEventListener('load', () => fetch('/viewport', {method: 'POST', body: JSON.stringify([innerWidth, innerHeight])}));
</script></body>""")


def long_chat_page(messages=3000, frames=360, viewport=VIEWPORT):
    """A chat of `messages` messages that scrolls itself and posts its frame intervals.

    Once loaded it posts its view's size to /viewport, and it starts
    1.5 s after its view has the size `viewport` (or after 15 s at most)."""
    rows = []
    for i in range(messages):
        side = "me" if i % 3 == 0 else "them"
        text = ("Message %d: " % i) + "a few words about the weather and the plan for the week " * (1 + i % 4)
        rows.append(f'<div class="m {side}"><b>{"You" if side == "me" else "Brindal"}</b><p>{text}</p></div>')
    return ("""<!doctype html><html><head><meta charset="utf-8"><title>Brindal stand-in chat</title><style>
body{margin:0;background:#111;color:#eee;font:15px/1.5 sans-serif}
.m{margin:12px 24px;padding:10px 14px;border-radius:12px;max-width:70%}
.me{background:#263238;margin-left:auto}.them{background:#1c1c21}
.m p{margin:4px 0 0}</style></head><body>""" + "".join(rows) + """<script>
'use strict';
const intervals = [];
let last = 0, left = %d;
const size = () => [window.innerWidth, window.innerHeight];
function step(now) {
  if (last) intervals.push(now - last);
  last = now;
  window.scrollBy(0, 24);
  if (--left > 0) requestAnimationFrame(step);
  else fetch('/scroll-result', {method: 'POST', body: JSON.stringify({intervals, viewport: size()})});
}
let started = false;
function start() {
  if (started) return;
  started = true;
  setTimeout(() => requestAnimationFrame(step), 1500);
}
const fits = () => window.innerWidth === %d && window.innerHeight === %d;
window.addEventListener('resize', () => { if (fits()) start(); });
window.addEventListener('load', () => {
  fetch('/viewport', {method: 'POST', body: JSON.stringify(size())});
  if (fits()) start(); else setTimeout(start, 15000);
});
</script></body></html>""" % (frames, viewport[0], viewport[1]))


def _pss_kib(pid):
    try:
        return procfs.field_sum(pid, "smaps_rollup", "Pss")
    except OSError:  # ended between listing the tree and reading it
        return 0


def is_service_navigation(request):
    return (request.method == "GET" and request.host == "brindal.ai" and request.url_path == "/"
            and request.is_navigation)


class Side:
    def __init__(self, label, argv_for):
        self.label, self._argv_for = label, argv_for
        self.url = SERVICE_URL + "/"
        self.startup_ms, self.host_pss_kib, self.web_pss_kib, self.tree_pss_kib, self.processes = [], [], [], [], []
        self.first_frame_ms, self.first_dark_ms, self.content_ms, self.lightest = [], [], [], []
        self.frame_median_ms, self.frame_p95_ms, self.viewport = [], [], []

    def argv_for(self, run_dir, url=None):
        return self._argv_for(run_dir, url or self.url)

    def keep(self):
        return {k: list(v) for k, v in vars(self).items() if isinstance(v, list)}

    def restore(self, kept):
        for k, v in kept.items():
            setattr(self, k, v)


def fresh_env(run_dir):
    home = os.path.join(run_dir, "home")
    env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
           "XDG_CACHE_HOME": os.path.join(home, ".cache")}
    for path in env.values():
        os.makedirs(path, exist_ok=True)
    return env


def measure(h, side, run_dir, timeout, settle):
    """One run of one side; False (with a report) when it did not navigate in time."""
    wait_for_empty_screen(h)
    env = fresh_env(run_dir)
    mark = h.service.mark()
    program = h.launch(side.argv_for(run_dir), env=env, name=side.label)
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
        try:
            fit_viewport(h, program, mark, timeout)
        except TimeoutError:
            print(f"{side.label}: the service page did not tell its view's size", file=sys.stderr)
        time.sleep(settle)
        if not program.running():
            print(f"{side.label}: exited with {program.popen.returncode} after loading", file=sys.stderr)
            return False
        tree = program.process_tree()
        side.startup_ms.append((request.time - program.started) * 1000)
        pss = {pid: _pss_kib(pid) for pid in tree}
        side.host_pss_kib.append(pss[program.pid])
        side.web_pss_kib.append(sum(v for pid, v in pss.items() if procfs.is_web_process(pid)))
        side.tree_pss_kib.append(sum(pss.values()))
        side.processes.append(len(tree))
        return True
    finally:
        program.stop()


def wait_for_empty_screen(h, timeout=20.0):
    """Waits until no client window is left (a browser closing slowly would cover the next one)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if "0x" not in h.run(["xprop", "-root", "_NET_CLIENT_LIST"]).stdout:
            return
        time.sleep(0.1)
    print("a window of an earlier run is still on the screen", file=sys.stderr)


def measure_frames(h, side, run_dir, url):
    wait_for_empty_screen(h)
    program, frames = launch_watched(h, side.argv_for(run_dir, url), env=fresh_env(run_dir), name=side.label)
    try:
        if frames["first_frame"] is None or frames["content"] is None:
            print(f"{side.label}: no frame with content: {frames}", file=sys.stderr)
            return False
        since = lambda key: (frames[key] - program.started) * 1000  # noqa: E731
        side.first_frame_ms.append(since("first_frame"))
        side.first_dark_ms.append(since("first_dark") if frames["first_dark"] else float("nan"))
        side.content_ms.append(since("content"))
        side.lightest.append(frames["lightest"])
        return True
    finally:
        program.stop()


def measure_scroll(h, side, run_dir, timeout):
    wait_for_empty_screen(h)
    mark = h.service.mark()
    program = h.launch(side.argv_for(run_dir), env=fresh_env(run_dir), name=side.label)
    try:
        fit_viewport(h, program, mark, timeout)
        result = h.wait_for_request(lambda r: r.url_path == "/scroll-result", timeout=timeout, since=mark)
        answer = json.loads(result.body)
        side.viewport.append("%dx%d" % tuple(answer["viewport"]))
        intervals = sorted(answer["intervals"])
        side.frame_median_ms.append(statistics.median(intervals))
        side.frame_p95_ms.append(intervals[min(len(intervals) - 1, int(len(intervals) * 0.95))])
        return True
    except TimeoutError:
        print(f"{side.label}: the long page did not report its scroll", file=sys.stderr)
        return False
    finally:
        program.stop()


def fit_viewport(h, program, mark, timeout):
    """Resizes the program's window by what its view (as the page posted it) lacks of VIEWPORT."""
    shown = h.wait_for_request(lambda r: r.url_path == "/viewport", timeout=timeout, since=mark)
    viewport = json.loads(shown.body)
    dw, dh = VIEWPORT[0] - viewport[0], VIEWPORT[1] - viewport[1]
    if not dw and not dh:
        return
    windows = h.xdotool("search", "--onlyvisible", "--pid", program.pid, check=False).split()
    if not windows:
        print(f"{program.name}: no window to resize", file=sys.stderr)
        return
    _, _, width, height = h.getwindowgeometry(windows[-1])
    print(f"{program.name}: view {viewport[0]}x{viewport[1]} in a {width}x{height} window: resized", file=sys.stderr)
    h.windowsize(windows[-1], width + dw, height + dh)


def _number(value, scale):
    if scale == "text":
        return value
    return f"{value:g}" if scale is None else f"{value / scale:.1f}"


ROWS = [("exec to navigation, ms", "startup_ms", 1.0),
        ("host process PSS, MiB", "host_pss_kib", 1024.0),
        ("web process PSS, MiB", "web_pss_kib", 1024.0),
        ("process tree PSS, MiB", "tree_pss_kib", 1024.0),
        ("processes in the tree", "processes", None),
        ("exec to first frame, ms", "first_frame_ms", 1.0),
        ("exec to dark ground, ms", "first_dark_ms", 1.0),
        ("exec to mark/text, ms", "content_ms", 1.0),
        ("lightest ground, 0-255", "lightest", None),
        ("scroll frame median, ms", "frame_median_ms", 1.0),
        ("scroll frame p95, ms", "frame_p95_ms", 1.0),
        ("scroll view size", "viewport", "text")]


def report(sides, runs, warmups, settle):
    print(f"\nper run ({' | '.join(side.label for side in sides)}):")
    for title, attribute, scale in ROWS:
        if not any(getattr(side, attribute) for side in sides):
            continue
        values = " | ".join(" ".join(_number(v, scale) for v in getattr(side, attribute)) or "-" for side in sides)
        print(f"  {title:26} {values}")
    print(f"\nmedians of {runs} runs each ({warmups} warm-up run each not counted; memory {settle:g} s "
          f"after the navigation, views {VIEWPORT[0]}x{VIEWPORT[1]}; "
          "the program's tiles painted on the CPU, composited with GL):")
    a, others = sides[0], sides[1:]
    header = "".join(f" {side.label:>20}" for side in sides) + "".join(f" {'/ ' + o.label[:10]:>14}" for o in others)
    print(f"  {'':26}{header}")
    for title, attribute, scale in ROWS:
        if scale == "text":
            continue
        medians = [statistics.median(getattr(side, attribute)) if getattr(side, attribute) else None
                   for side in sides]
        if medians[0] is None:
            continue
        cells = "".join(f" {_number(m, scale) if m is not None else '-':>20}" for m in medians)
        ratios = "".join(f" {medians[0] / m if m else float('nan'):>14.2f}" if m is not None else f" {'-':>14}"
                         for m in medians[1:])
        print(f"  {title:26}{cells}{ratios}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=7, help="measured runs of each side (at least 5)")
    parser.add_argument("--warmups", type=int, default=1, help="unmeasured runs of each side first")
    parser.add_argument("--program", default=program_path(), help="the program (default build/brindal-desktop)")
    parser.add_argument("--program-side", choices=("program", "minibrowser"), default="program",
                        help="what runs as the program: the program, or MiniBrowser to try the benchmark")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds from navigation to measuring memory")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for the navigation")
    parser.add_argument("--phases", default="start-up,frames,scroll", help="which of start-up, frames, scroll")
    parser.add_argument("--no-chromium", action="store_true", help="leave the Chromium side out")
    options = parser.parse_args()
    if options.runs < 5:
        parser.error("--runs must be at least 5")

    minibrowser = lambda run_dir, url: [MINIBROWSER, url]  # noqa: E731
    if options.program_side == "program":
        if not os.access(options.program, os.X_OK):
            parser.error(f"{options.program} is not an executable: build it first (./dev build)")
        program = options.program
        a = Side(os.path.basename(program), lambda run_dir, url: [program])
    else:
        a = Side("MiniBrowser as program", minibrowser)
    b = Side("MiniBrowser", minibrowser)
    sides = [a, b]
    if not options.no_chromium and os.access(CHROMIUM, os.X_OK):
        sides.append(Side("Chromium app", lambda run_dir, url: [
            CHROMIUM, *CHROMIUM_FLAGS, f"--user-data-dir={os.path.join(run_dir, 'chromium')}", f"--app={url}"]))

    with Harness() as h:
        h.service.set_page("/", SERVICE_PAGE)
        h.service.set_page("/dark", DARK_PAGE)
        total = options.warmups + options.runs
        phases = [("start-up", sides, lambda side, d: measure(h, side, d, options.timeout, options.settle)),
                  ("frames", sides[:2], lambda side, d: measure_frames(
                      h, side, d, None if side is a and options.program_side == "program" else SERVICE_URL + "/dark")),
                  ("scroll", sides[:2], lambda side, d: measure_scroll(h, side, d, options.timeout + 30))]
        wanted = options.phases.split(",")
        for phase, phase_sides, run in [p for p in phases if p[0] in wanted]:
            if phase == "frames":
                # The check waits, so the shell page stays to be seen.
                h.service.set_route("/", hang=True)
            if phase == "scroll":
                h.service.release()
                h.service.set_page("/", long_chat_page())
            for index in range(total):
                counted = index >= options.warmups
                for side in phase_sides:
                    kept = side.keep()
                    run_dir = os.path.join(h.root, "runs", f"{phase}-{index:02d}-{side.label.replace(' ', '-')}")
                    if not run(side, run_dir):
                        print(f"{phase} run {index + 1} {side.label}: failed, not counted", file=sys.stderr)
                        side.restore(kept)
                    elif not counted:
                        side.restore(kept)
                    number = index + 1 - options.warmups if counted else index + 1
                    print(f"{phase} {'run' if counted else 'warm-up'} {number} {side.label}: done",
                          file=sys.stderr, flush=True)
        report(sides, options.runs, options.warmups, options.settle)
    return 0


if __name__ == "__main__":
    sys.exit(main())
