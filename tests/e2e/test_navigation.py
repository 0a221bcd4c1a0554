#!/usr/bin/python3
"""Where the service's page can take the window: links away from the service,
new-window requests (the service's own pages included) and a frame's mail
link go to the system browser, with the window left on the page and no
second window; another path of the service loads in the window."""

import re
import time
import unittest

from harness import SERVICE_HOSTS, Harness, wait_until

# Big blocks at fixed places, so that real clicks (user gestures: a script's
# click() on a target="_blank" link or a window.open() without one is
# blocked by the web view itself) can find them. Each block is 150 px high.
LINKS_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in links</title>
<style>
  body { margin: 0; font: 24px sans-serif; }
  .block { position: fixed; left: 0; width: 100%; height: 150px; margin: 0; border: 0;
           display: block; box-sizing: border-box; background: #ddd; }
  #external { top: 0; } #blank { top: 160px; } #open { top: 320px; } #frame { top: 480px; } #stay { top: 640px; }
</style></head>
<body>
  <a id="external" class="block" href="https://example.org/x">another host</a>
  <a id="blank" class="block" href="https://brindal.ai/blank-target" target="_blank">own page, new window</a>
  <div id="open" class="block" onclick="window.open('https://brindal.ai/other')">window.open</div>
  <iframe id="frame" class="block" src="/frame"></iframe>
  <a id="stay" class="block" href="/elsewhere">another path of the service</a>
  <script>
    // Shows the test that this very page is still loaded.
    const page = Math.random().toString(36).slice(2);
    setInterval(() => fetch('/beat?page=' + page), 150);
  </script>
</body></html>
"""

FRAME_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="margin:0">
<a href="mailto:someone@example.org" style="position:fixed;inset:0;background:#bbb">write a mail</a>
</body></html>
"""

# Frames that load no address, made every way a page makes them, and one
# with a data: address. The srcdoc and blob documents report that their
# scripts ran; the blocks ask for a window without an address (and for a
# blank one, and for a script), and take the main frame to a blob and to a
# blank page.
FRAMES_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in frames</title>
<style>
  body { margin: 0; font: 24px sans-serif; }
  .block { position: fixed; left: 0; width: 100%; height: 150px; background: #ddd; }
  #open { top: 0; } #open-blank { top: 160px; } #leave { top: 320px; } #open-script { top: 480px; }
  #blank-main { top: 640px; }
  iframe { width: 40px; height: 40px; margin-top: 490px; }
</style></head>
<body>
  <div id="open" class="block" onclick="window.open()">window.open()</div>
  <div id="open-blank" class="block" onclick="window.open('about:blank')">window.open('about:blank')</div>
  <div id="leave" class="block" onclick="location.href = made">main frame to a blob</div>
  <div id="open-script" class="block" onclick="window.open('javascript:1')">window.open('javascript:1')</div>
  <div id="blank-main" class="block" onclick="location.href = 'about:blank#x'">main frame to a blank page</div>
  <iframe></iframe>
  <iframe src="data:text/html,<p>data</p>"></iframe>
  <iframe src="about:blank"></iframe>
  <iframe srcdoc="<p>srcdoc</p><script>fetch('/srcdoc-ran')</script>"></iframe>
  <script>
    const page = Math.random().toString(36).slice(2);
    setInterval(() => fetch('/beat?page=' + page), 150);
    document.body.appendChild(document.createElement('iframe'));
    const written = document.createElement('iframe');
    document.body.appendChild(written);
    written.contentDocument.open();
    written.contentDocument.write('<p>written</p>');
    written.contentDocument.close();
    const made = URL.createObjectURL(new Blob(
        ["<p>blob</p><script>fetch('https://brindal.ai/blob-ran')<\/script>"], {type: 'text/html'}));
    const blob = document.createElement('iframe');
    blob.src = made;
    document.body.appendChild(blob);
  </script>
</body></html>
"""

CENTRE_X = 560
CENTRES_Y = {"external": 75, "blank": 235, "open": 395, "frame": 555, "stay": 715}


CPU_PAINTING = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"


def is_navigation(request):
    return request.is_navigation and not request.url_path.startswith("/beat")


class NavigationFromTheServicePage(unittest.TestCase):
    def test_links_away_and_new_window_requests_open_in_the_system_browser_and_own_paths_stay(self):
        with Harness(hosts=SERVICE_HOSTS + ("example.org",)) as h:
            h.service.set_page("/", LINKS_PAGE)
            h.service.set_page("/frame", FRAME_PAGE)
            app = h.launch_program()
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30)
            h.wait_for_request("/frame", timeout=30)
            first_beat = h.wait_for_request("/beat", timeout=30)
            page = first_beat.query["page"]
            window = h.wait_for_window("Brindal")
            self.assertEqual([window], self.program_windows(h, app))

            cases = [
                # block clicked, the URL the system browser must get
                ("external", None, "https://example.org/x"),
                ("blank", None, "https://brindal.ai/blank-target"),
                ("open", None, "https://brindal.ai/other"),
                ("frame", None, "mailto:someone@example.org"),
                # A modified click on an own link asks for a new window too.
                ("stay", "ctrl", "https://brindal.ai/elsewhere"),
                ("stay", "shift", "https://brindal.ai/elsewhere"),
            ]
            for block, modifier, url in cases:
                with self.subTest(block=block, modifier=modifier):
                    mark, opened = h.service.mark(), len(h.opened_urls())
                    self.click(h, window, block, modifier)
                    h.wait_for_opened_url(url)
                    clicked_at = time.monotonic()
                    # The same page goes on beating after the hand-over.
                    # (and the next click is more than a second after this one's hand-off).
                    h.wait_for_request(lambda r: r.url_path == "/beat" and r.query["page"] == page
                                       and r.time > clicked_at + 1.0, timeout=20, since=mark)
                    self.assertEqual([url], h.opened_urls()[opened:])
                    later = h.service.requests[mark:]
                    self.assertEqual([], [str(r) for r in later if is_navigation(r) or r.host == "example.org"])
                    self.assertEqual([window], self.program_windows(h, app))

            mark, opened = h.service.mark(), len(h.opened_urls())
            self.click(h, window, "stay")
            elsewhere = h.wait_for_request(lambda r: r.url_path == "/elsewhere", timeout=30, since=mark)
            self.assertTrue(elsewhere.is_navigation)
            self.assertEqual(("brindal.ai", "https://brindal.ai/"), (elsewhere.host, elsewhere.header("Referer")))
            time.sleep(0.5)
            self.assertEqual([], h.opened_urls()[opened:])
            self.assertEqual([window], self.program_windows(h, app))
            self.assertEqual("", app.stderr_text())
            # What the program sets for its own web view is not the browser's.
            envs = [call["env"] for call in h.stubs.calls("xdg-open")]
            self.assertEqual([None] * len(cases), [e.get(CPU_PAINTING) for e in envs])

    def test_a_painting_choice_of_the_user_reaches_the_browser(self):
        with Harness(hosts=SERVICE_HOSTS + ("example.org",)) as h:
            h.service.set_page("/", LINKS_PAGE)
            h.service.set_page("/frame", FRAME_PAGE)
            h.launch_program(env={CPU_PAINTING: "0"})
            h.wait_for_request("/beat", timeout=30)
            self.click(h, h.wait_for_window("Brindal"), "external", None)
            call = h.stubs.wait_for_call("xdg-open", timeout=30)
            self.assertEqual(["https://example.org/x", "0"], [call["argv"][1], call["env"].get(CPU_PAINTING)])

    def test_frames_without_an_address_stay_and_page_made_addresses_never_reach_the_desktop(self):
        with Harness() as h:
            h.service.set_page("/", FRAMES_PAGE)
            app = h.launch_program()
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30)
            # Both documents rendered and ran their scripts.
            h.wait_for_request("/srcdoc-ran", timeout=30)
            h.wait_for_request("/blob-ran", timeout=30)
            page = h.wait_for_request("/beat", timeout=30).query["page"]
            window = h.wait_for_window("Brindal")
            app.wait_for_output(r"^\[navigation\] dropped an address with the scheme data$")

            def click_and_see_the_page_beat(y):
                mark = h.service.mark()
                h.xdotool("mousemove", "--window", window, CENTRE_X, y)
                h.xdotool("click", "1")
                clicked_at = time.monotonic()
                h.wait_for_request(lambda r: r.url_path == "/beat" and r.query["page"] == page
                                   and r.time > clicked_at + 1.5, timeout=30, since=mark)
                self.assertEqual([], [str(r) for r in h.service.requests[mark:] if is_navigation(r)])

            # No window, and a blank one, open nothing; a script's window and
            # the page's own blob in the main frame are dropped.
            for y in (75, 235, 555, 395):
                click_and_see_the_page_beat(y)
            self.assertEqual([], h.opened_urls())
            self.assertEqual([window], self.program_windows(h, app))
            self.assertEqual(["data", "javascript", "blob"],
                             re.findall(r"(?m)^\[navigation\] dropped an address with the scheme (\S+)$",
                                        app.stderr_text()))

            # A blank page does not stay in the main frame: the service's page is back.
            mark = h.service.mark()
            h.xdotool("mousemove", "--window", window, CENTRE_X, 715)
            h.xdotool("click", "1")
            app.wait_for_output(r"^\[navigation\] dropped an address with the scheme about$")
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30, since=mark)
            again = h.wait_for_request(lambda r: r.url_path == "/beat" and r.query["page"] != page,
                                       timeout=30, since=mark)
            h.wait_for_request(lambda r: r.url_path == "/beat" and r.time > again.time + 1.0, timeout=30)
            self.assertEqual([], h.opened_urls())
            # The page came back with its data: frame.
            self.assertEqual(["data", "javascript", "blob", "about", "data"],
                             re.findall(r"(?m)^\[navigation\] dropped an address with the scheme (\S+)$",
                                        app.stderr_text()))
            self.assertEqual(5, len(app.stderr_text().splitlines()), app.stderr_text())

    @staticmethod
    def click(h, window, block, modifier=None):
        h.xdotool("mousemove", "--window", window, CENTRE_X, CENTRES_Y[block])
        if modifier:
            h.xdotool("keydown", modifier)
        h.xdotool("click", "1")
        if modifier:
            h.xdotool("keyup", modifier)

    @staticmethod
    def program_windows(h, app):
        found = h.xdotool("search", "--onlyvisible", "--pid", app.pid, check=False).split()
        return [int(w) for w in found]


# Without a click: scripted sign-ins, frames to another host and a share
# address, for about ten seconds; then a link to the share to click.
FLOOD_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in flood</title>
<style>
  body { margin: 0; font: 24px sans-serif; }
  #share { position: fixed; left: 0; top: 0; width: 100%; height: 150px; display: block; background: #ddd; }
  iframe { width: 20px; height: 20px; margin-top: 200px; }
</style></head>
<body>
  <a id="share" href="smb://host/share">a share</a>
  <script>
    fetch('/flood-began');
    let n = 0;
    const flood = setInterval(() => {
      n++;
      location.href = '/sign-in/google';
      if (n % 4 === 0) {
        const frame = document.createElement('iframe');
        frame.src = 'https://example.org/frame-' + n;
        document.body.appendChild(frame);
      }
      if (n % 20 === 0) location.href = 'smb://host/share';
      if (n === 200) {
        clearInterval(flood);
        fetch('/flood-ended');
      }
    }, 50);
  </script>
</body></html>
"""
SIGN_IN_START = re.compile(r"^https://brindal\.ai/auth/link\?provider=google&state=[0-9a-f]{32}&port=([0-9]+)$")


class HandOffsWithoutAClick(unittest.TestCase):
    def test_a_page_hands_the_desktop_one_plain_address_a_second_and_a_share_only_on_a_click(self):
        with Harness(hosts=SERVICE_HOSTS + ("example.org",)) as h:
            h.service.set_page("/", FLOOD_PAGE)
            app = h.launch_program()
            window = h.wait_for_window("Brindal")
            began = h.wait_for_request("/flood-began", timeout=45)
            ended = h.wait_for_request("/flood-ended", timeout=90)

            def sign_in_ports(urls):
                return [int(m.group(1)) for m in map(SIGN_IN_START.match, urls) if m]

            # Every sign-in sends the browser to the one listener.
            ports = wait_until(lambda: sign_in_ports(h.opened_urls()), 30, "a sign-in")
            self.assertTrue(listening(ports[0]))
            opened = h.opened_urls()
            self.assertEqual({ports[0]}, set(sign_in_ports(opened)), opened)
            frames = [u for u in opened if u.startswith("https://example.org/frame-")]
            self.assertEqual(len(opened), len(sign_in_ports(opened)) + len(frames), opened)
            # 200 sign-ins and 50 frames were asked for, and two share addresses.
            self.assertLessEqual(len(opened), (ended.time - began.time) + 2, opened)
            self.assertIn("[navigation] dropped an address with the scheme smb\n", app.stderr_text())
            self.assertIn("[navigation] dropped an address with the scheme https\n", app.stderr_text())

            # A click on the share's link still hands it over.
            h.xdotool("mousemove", "--window", window, CENTRE_X, 75)
            h.xdotool("click", "1")
            h.wait_for_opened_url("smb://host/share")
            self.assertTrue(app.running())


# One click asks for thirty hand-offs at once, and for two more when a
# fetch it started answers seconds later; a link below it is clicked later.
BURST_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in burst</title>
<style>
  body { margin: 0; font: 24px sans-serif; }
  .block { position: fixed; left: 0; width: 100%; height: 150px; display: block; background: #ddd; }
  #burst { top: 0; } #second { top: 160px; }
  iframe { width: 20px; height: 20px; margin-top: 400px; }
</style></head>
<body>
  <div id="burst" class="block">burst</div>
  <a id="second" class="block" href="ssh://host/second">a shell</a>
  <script>
    function follow(href, target) {
      const a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      document.body.appendChild(a);
      a.click();
    }
    document.getElementById('burst').onclick = () => {
      for (let n = 0; n < 10; n++) window.open('smb://host/share-' + n);
      for (let n = 0; n < 10; n++) follow('https://example.org/tab-' + n, '_blank');
      for (let n = 0; n < 5; n++) follow('ssh://host/shell-' + n);
      for (let n = 0; n < 5; n++) {
        const frame = document.createElement('iframe');
        frame.src = 'https://example.org/frame-' + n;
        document.body.appendChild(frame);
      }
      fetch('/burst-done');
      fetch('/slow').then(() => {
        window.open('smb://host/late');
        follow('ssh://host/later');
        fetch('/late-done');
      });
    };
    fetch('/ready');
  </script>
</body></html>
"""


class OneClickOneHandOff(unittest.TestCase):
    def test_a_click_hands_over_one_address_and_a_later_click_another(self):
        with Harness(hosts=SERVICE_HOSTS + ("example.org",)) as h:
            h.service.set_page("/", BURST_PAGE)
            h.service.set_route("/slow", delay=2.5)
            app = h.launch_program()
            window = h.wait_for_window("Brindal")
            h.wait_for_request("/ready", timeout=30)
            time.sleep(0.5)
            h.xdotool("mousemove", "--window", window, CENTRE_X, 75)
            h.xdotool("click", "1")
            h.wait_for_request("/burst-done", timeout=30)
            wait_until(lambda: h.opened_urls(), 30, f"a hand-off; stderr: {app.stderr_text()}")
            first = h.opened_urls()[0]
            wait_until(lambda: app.stderr_text().count("[navigation] dropped") >= 29, 30,
                       f"the rest of the burst dropped; stderr: {app.stderr_text()}")
            h.wait_for_request("/late-done", timeout=30)
            time.sleep(2)
            self.assertEqual([first], h.opened_urls())
            self.assertRegex(first, r"^(smb://host/share-|https://example\.org/tab-|ssh://host/shell-)")
            self.assertEqual([], [str(r) for r in h.service.requests if r.host == "example.org"])

            h.xdotool("mousemove", "--window", window, CENTRE_X, 235)
            h.xdotool("click", "1")
            h.wait_for_opened_url("ssh://host/second")
            self.assertEqual([first, "ssh://host/second"], h.opened_urls())
            self.assertTrue(app.running())


def listening(port):
    """Whether a socket listens on the port, as the kernel's table shows it."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1].endswith(f":{port:04X}") and fields[3] == "0A":
                return True
    return False


if __name__ == "__main__":
    unittest.main(verbosity=2)
