#!/usr/bin/python3
"""A long day of use in bounded rounds: does memory, descriptors or threads grow?

The real program in the end-to-end harness against the stand-in. A warm-up
pass does a tenth of every round; then the host process's PSS, the web
process's PSS, the host's open descriptors and threads are read; then the
full rounds run and the same figures are read again:

    loads of the service page   tray "New chat" and "Reconnect" in turn
    zoom in and out             Control+plus, Control+minus and Control+0
    shell-page checks           "Try again" on the offline screen while the
                                service drops every answer, then once more
                                with the service back
    page-command calls          from the service page over the page channel
                                (refused: the site is a remote page)
    theme switches              Net/ThemeName through xsettingsd, between a
                                light and a dark theme
    hide and show               Control+Shift+Space
    sign-ins                    started by the page, completed at the listener
    update checks               tray "Check for updates…" answered 204

The shell page itself calls no page command, so its checks are what a user
can make it do; each one is a request the stand-in sees.
"""

import argparse
import json
import os
import signal
import sys
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))

import procfs  # noqa: E402
from harness import Harness, wait_until  # noqa: E402
from standin import Response  # noqa: E402

ELLIPSIS = "\u2026"
ROUNDS = {"loads": 200, "zooms": 200, "shell_checks": 1000, "page_commands": 1000, "theme_switches": 50,
          "hide_show": 200, "sign_ins": 20, "update_checks": 50}
THEMES = ("Adwaita", "Adwaita-dark")
# The shell page's button background: what "Try again" is found by.
BUTTON_SURFACE = "#19191d"

# The service page: asks the stand-in what to do next, a few times a second,
# and reports its width (zoom) and its colour scheme whenever they change.
SOAK_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Brindal soak</title></head>
<body style="background:#101012;color:#eee;font:15px sans-serif"><h1>Brindal soak</h1><script>
'use strict';
const dark = matchMedia('(prefers-color-scheme: dark)');
let width = 0, scheme = null;
setInterval(() => {
  if (innerWidth !== width) { width = innerWidth; fetch('/soak/width?w=' + width, {method: 'POST'}); }
  if (dark.matches !== scheme) { scheme = dark.matches; fetch('/soak/scheme?dark=' + Number(scheme), {method: 'POST'}); }
}, 50);
async function calls(n) {
  let answered = 0;
  for (let i = 0; i < n; ++i) {
    try { await window.webkit.messageHandlers.brindal.postMessage({cmd: 'plugin:app|version', args: {}}); }
    catch (e) { }
    ++answered;
  }
  await fetch('/soak/done?answered=' + answered, {method: 'POST'});
}
async function next() {
  const order = await (await fetch('/soak/next', {cache: 'no-store'})).text();
  // The window keeps this page: the sign-in happens in the browser.
  if (order === 'signin') location.href = '/sign-in/google';
  if (order.startsWith('calls ')) await calls(Number(order.slice(6)));
  setTimeout(next, 200);
}
next();
</script></body></html>"""

def _pss(pid):
    return procfs.field_sum(pid, "smaps_rollup", "Pss")


# PSS shares each library page among every process mapping it, other
# programs on the machine included; private memory is the process's own.
def _private(pid):
    return procfs.field_sum(pid, "smaps_rollup", "Private_Clean", "Private_Dirty")


# Library pages the host shares with other processes: when these stay put
# while its PSS moves, the change is other processes starting or ending.
def _shared(pid):
    return procfs.field_sum(pid, "smaps_rollup", "Shared_Clean", "Shared_Dirty")


def figures(program):
    tree = program.process_tree()
    web = [pid for pid in tree if procfs.is_web_process(pid)]
    return {"host PSS, MiB": _pss(program.pid) / 1024,
            "host private, MiB": _private(program.pid) / 1024,
            "host shared RSS, MiB": _shared(program.pid) / 1024,
            "web process PSS, MiB": sum(_pss(pid) for pid in web) / 1024,
            "web process private, MiB": sum(_private(pid) for pid in web) / 1024,
            "host descriptors": len(os.listdir(f"/proc/{program.pid}/fd")),
            "host threads": procfs.field_sum(program.pid, "status", "Threads"),
            "processes": len(tree)}


class SettingsDaemon:
    """xsettingsd on the harness's display: the desktop's theme, as GTK reads it."""

    def __init__(self, h, theme):
        self.path = os.path.join(h.root, "xsettingsd.conf")
        self._write(theme)
        self.program = h.launch(["xsettingsd", "-c", self.path])
        # It says so once it owns the settings selection of the screen.
        self.program.wait_for_output("Took ownership of selection", timeout=15)

    def _write(self, theme):
        with open(self.path, "w") as f:
            f.write(f'Net/ThemeName "{theme}"\n')

    def switch(self, theme):
        self._write(theme)
        self.program.signal(signal.SIGHUP)


class Soak:
    def __init__(self, h, app, tray, settings):
        self.h, self.app, self.tray, self.settings = h, app, tray, settings
        self.item = tray.wait_for_item(timeout=30)
        self.orders = []
        self.theme = 0
        self.button = None
        h.service.set_handler("/soak/next", lambda r: Response(
            200, (self.orders.pop(0) if self.orders else "").encode(), {"Content-Type": "text/plain"}))
        for path in ("/soak/done", "/soak/width", "/soak/scheme"):
            h.service.set_route(path)
        self.window = h.wait_for_window("Brindal", timeout=30)

    def click(self, text):
        self.item.click(self.item.find(text))

    def service_page(self, since):
        self.h.wait_for_request(lambda r: r.url_path == "/soak/next", timeout=30, since=since)

    def loads(self, count):
        for i in range(count):
            mark = self.h.service.mark()
            self.click("New chat" if i % 2 == 0 else "Reconnect")
            self.h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30, since=mark)
            self.service_page(mark)

    def zooms(self, count):
        # In, in, out, back to actual size: every key changes the page's width.
        # The page reports its width a little later, so each key waits for the
        # width its level gives; two keys between reports could cancel out.
        keys = (("ctrl+plus", 1.1), ("ctrl+plus", 1.21), ("ctrl+minus", 1.1), ("ctrl+0", 1.0))
        self.h.windowactivate(self.window)
        width = self.h.getwindowgeometry(self.window)[2]
        for i in range(count):
            key, level = keys[i % 4]
            mark = self.h.service.mark()
            self.h.key(key)
            self.h.wait_for_request(lambda r: r.url_path == "/soak/width" and
                                    abs(int(r.query["w"][0]) - width / level) <= 1.5, timeout=30, since=mark)
        if count % 4:
            self.h.key("ctrl+0")

    def _retry_button(self):
        """The middle of "Try again" in window coordinates, found by its colour."""
        def found():
            shot = self.h.screenshot("offline", window=self.window)
            box = self.h.run(["convert", shot, "-fill", "black", "+opaque", BUTTON_SURFACE, "-trim",
                              "-format", "%w %h %X %Y", "info:"]).stdout.split()
            width, height, x, y = (int(v) for v in box)
            return (x + width // 2, y + height // 2) if width >= 20 and height >= 10 else None
        return wait_until(found, 30, "the offline screen's \"Try again\"", interval=0.5)

    def _checks_since(self, mark):
        return [r for r in self.h.service.requests[mark:] if r.url_path == "/" and not r.is_navigation]

    def shell_checks(self, count):
        # Each answer dropped: the check fails at once and the offline screen
        # comes back with "Try again" enabled.
        self.h.service.set_route("/", drop=True)
        count = max(2, count)
        mark = self.h.service.mark()
        self.click("Reconnect")
        wait_until(lambda: self._checks_since(mark), 30, "the shell page's check")
        if self.button is None:
            self.button = self._retry_button()
        self.h.xdotool("mousemove", "--window", self.window, *self.button)
        done = 1
        while done < count:
            if done == count - 1:
                self.h.service.set_page("/", SOAK_PAGE)
            mark = self.h.service.mark()
            # A click while the check is still failing finds the button disabled.
            for _ in range(20):
                self.h.xdotool("click", "1")
                try:
                    wait_until(lambda: self._checks_since(mark), 2, "a check after \"Try again\"")
                    break
                except TimeoutError:
                    continue
            else:
                raise RuntimeError("\"Try again\" started no check")
            done += 1
        self.service_page(mark)
        self.h.xdotool("mousemove", 0, 0)

    def theme_switches(self, count):
        for _ in range(count):
            self.theme ^= 1
            mark = self.h.service.mark()
            icon = self.item.get("IconName")
            self.settings.switch(THEMES[self.theme])
            # The web view follows the theme, and the tray image follows it too.
            self.h.wait_for_request(lambda r: r.url_path == "/soak/scheme" and r.query.get("dark") ==
                                    [str(self.theme)], timeout=30, since=mark)
            wait_until(lambda: self.item.get("IconName") != icon, 30, "the tray image following the theme")

    def page_commands(self, count):
        mark = self.h.service.mark()
        self.orders.append(f"calls {count}")
        done = self.h.wait_for_request(lambda r: r.url_path == "/soak/done", timeout=120, since=mark)
        if done.query.get("answered") != [str(count)]:
            raise RuntimeError(f"page commands: {done}")

    def hide_show(self, count):
        for i in range(count):
            visible = i % 2 == 1
            self.h.key("ctrl+shift+space")
            wait_until(lambda: bool(self.h.search_windows("^Brindal$")) == visible, 15,
                       "the window " + ("shown" if visible else "hidden"))
        if count % 2:
            self.h.key("ctrl+shift+space")
            wait_until(lambda: self.h.search_windows("^Brindal$"), 15, "the window shown")

    def sign_ins(self, count):
        for i in range(count):
            since = len(self.h.opened_urls())
            self.orders.append("signin")
            url = wait_until(lambda: self.h.opened_urls()[since:], 30, "a sign-in in the browser")[0]
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
            mark = self.h.service.mark()
            token = f"soak-{i}"
            urllib.request.urlopen(f"http://127.0.0.1:{query['port'][0]}/callback?token={token}"
                                   f"&state={query['state'][0]}", timeout=30).read()
            self.h.wait_for_request(lambda r: r.url_path == "/auth/enter", timeout=30, since=mark)
            self.h.wait_for_request(lambda r: r.url_path == "/soak/next", timeout=30, since=mark)

    def update_checks(self, count):
        for _ in range(count):
            self.click("Check for updates" + ELLIPSIS)
            dialog = self.h.wait_for_window("Brindal is up to date", timeout=30)
            self.h.key("Return", window=dialog)
            wait_until(lambda: not self.h.search_windows("^Brindal is up to date$"), 15, "the dialog closing")

    def round(self, scale):
        for name, count in ROUNDS.items():
            started = time.monotonic()
            getattr(self, name)(max(1, int(count * scale)))
            print(f"  {name}: {max(1, int(count * scale))} in {time.monotonic() - started:.1f} s",
                  file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scale", type=float, default=1.0, help="a fraction of the full rounds")
    options = parser.parse_args()
    with Harness() as h:
        h.service.set_page("/", SOAK_PAGE)
        h.service.set_page("/auth/enter", SOAK_PAGE)
        h.service.set_route("/download/latest.json", status=204)
        settings = SettingsDaemon(h, THEMES[0])
        tray = h.tray()
        app = h.launch_program()
        soak = Soak(h, app, tray, settings)
        # The background check comes 20 s after start; let it pass first.
        wait_until(lambda: any(r.url_path == "/download/latest.json" for r in h.service.requests), 40,
                   "the background update check")
        print("warm-up (a tenth of each round):", file=sys.stderr)
        started = time.monotonic()
        soak.round(0.1)
        time.sleep(5)
        before = figures(app)
        print("rounds:", file=sys.stderr)
        soak.round(options.scale)
        time.sleep(5)
        after = figures(app)
        print(f"\n{'':24} {'after warm-up':>14} {'at the end':>14} {'growth':>10}")
        for key in before:
            print(f"{key:24} {before[key]:>14.1f} {after[key]:>14.1f} {after[key] - before[key]:>+10.1f}")
        took = time.monotonic() - started
        print(f"warm-up and rounds took {took / 60:.1f} min")
        print(json.dumps({"before": before, "after": after, "rounds": ROUNDS, "scale": options.scale,
                          "seconds": round(took)}))
        if not app.running() or app.stderr_text():
            print(f"program standard error:\n{app.stderr_text()[-3000:]}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
