#!/usr/bin/python3
"""The first window: the shell page's check of the service, the forward to it,
the offline screen and its retry, the ceiling on a hanging service, the
window's size limits, and cookies that outlive a restart."""

import os
import sqlite3
import threading
import time
import unittest

from harness import APP_ID, SERVICE_URL, Harness, wait_until
from standin import DEFAULT_PAGE, Response

# The shell page is light drawing on a near-black ground: the box around its
# light pixels tells its two screens apart (waiting: the mark and one line;
# offline: a heading, a paragraph, the detail line and the button).
LIGHT = "30%"


def light_box(h, window, name):
    """(x, y, width, height) of the light pixels in a screenshot of `window`."""
    shot = h.screenshot(name, window=window)
    text = h.run(["convert", shot, "-colorspace", "gray", "-threshold", LIGHT, "-format", "%@", "info:"]).stdout
    size, x, y = text.strip().split("+")
    width, height = size.split("x")
    return int(x), int(y), int(width), int(height)


def shell_screen(h, window, name="shell"):
    """"waiting", "offline" or None (anything else: a page of the service, a blank view)."""
    _, _, width, height = light_box(h, window, name)
    if 40 <= width <= 150 and 40 <= height <= 140:
        return "waiting"
    if 250 <= width <= 500 and 160 <= height <= 300:
        return "offline"
    return None


def wait_for_screen(h, window, wanted, timeout):
    return wait_until(lambda: shell_screen(h, window, wanted) == wanted, timeout,
                      f"the shell page showing its {wanted} screen", interval=0.2)


def click_try_again(h, window):
    # The button is the lowest light thing on the offline screen: its label
    # ends the box.
    x, y, width, height = light_box(h, window, "before-retry")
    h.xdotool("mousemove", "--window", window, x + width // 2, y + height - 7, "click", "1")


def stored_cookie(store, name):
    """The value the web engine's cookie store holds for `name`, or None (also while the file is not there)."""
    try:
        with sqlite3.connect(f"file:{store}?mode=ro", uri=True, timeout=1) as db:
            row = db.execute("SELECT value FROM moz_cookies WHERE name = ?", (name,)).fetchone()
    except sqlite3.Error:
        return None
    return row[0] if row else None


def is_check(request):
    return request.url_path == "/" and request.header("Sec-Fetch-Mode") == "no-cors"


def is_navigation(request):
    return request.url_path == "/" and request.is_navigation


class FirstWindow(unittest.TestCase):
    def test_checks_the_service_then_navigates_to_it_in_a_window_of_its_size(self):
        with Harness() as h:
            app = h.launch_program()
            navigation = h.wait_for_request(is_navigation, timeout=30)
            check, = [r for r in h.service.requests if is_check(r)]
            self.assertLess(check.time, navigation.time)
            self.assertEqual(("GET", "brindal.ai", "GET", "brindal.ai"),
                             (check.method, check.host, navigation.method, navigation.host))
            self.assertEqual(2, len(h.service.requests), [str(r) for r in h.service.requests])

            window = h.wait_for_window("Brindal")
            self.assertEqual([window], h.search_windows("^Brindal$", visible=False))
            self.assertEqual((1120, 800), h.getwindowgeometry(window)[2:])
            cases = [
                # asked for, got: the minimum holds on each side on its own
                ((600, 600), (600, 600)),
                ((200, 200), (380, 480)),
                ((200, 900), (380, 900)),
                ((900, 100), (900, 480)),
            ]
            for asked, got in cases:
                with self.subTest(asked=asked):
                    h.windowsize(window, *asked)
                    wait_until(lambda: h.getwindowgeometry(window)[2:] == got, 20,
                               f"the window at {got} (it is {h.getwindowgeometry(window)[2:]})")
            self.assertTrue(app.running())
            self.assertEqual("", app.stderr_text())

    def test_a_refusing_service_gives_the_offline_screen_until_try_again(self):
        with Harness() as h:
            h.service.refuse()
            h.launch_program()
            window = h.wait_for_window("Brindal")
            wait_for_screen(h, window, "offline", 15)

            # Back online, the page waits to be asked.
            h.service.accept()
            time.sleep(2)
            self.assertEqual("offline", shell_screen(h, window))
            self.assertEqual([], h.service.requests)

            click_try_again(h, window)
            check = h.wait_for_request(is_check, timeout=30)
            navigation = h.wait_for_request(is_navigation, timeout=30)
            self.assertLess(check.time, navigation.time)

    def test_a_hanging_service_gives_the_offline_screen_after_ten_seconds_and_a_late_answer_is_ignored(self):
        # The check is answered only once the offline screen has been seen,
        # so the answer is late however slowly the machine runs.
        let_answer, answered = threading.Event(), threading.Event()

        def answer_when_let(request):
            if is_check(request):
                let_answer.wait(120)
                answered.set()
            return Response(200, DEFAULT_PAGE.encode(), {"Content-Type": "text/html; charset=utf-8"})

        def screens_until_offline(window, since):
            """(seconds after `since` when each screenshot was done, screen), up to the offline one."""
            seen = []
            while not seen or seen[-1][1] != "offline":
                screen = shell_screen(h, window)
                seen.append((time.monotonic() - since, screen))
                # Only against a hang: the limit itself is checked below.
                self.assertLess(seen[-1][0], 120, f"no offline screen: {seen}")
            # The request may come before the first paint.
            before = [screen for _, screen in seen[:-1]]
            while before and before[0] is None:
                before.pop(0)
            self.assertEqual({"waiting"}, set(before), seen)
            return seen

        def let_the_late_answer_come():
            let_answer.set()
            self.assertTrue(answered.wait(30), "the check was never answered")
            time.sleep(2.5)  # time for the page to act on the answer, if it would
            self.assertEqual("offline", shell_screen(h, window))
            self.assertEqual([], [str(r) for r in h.service.requests if is_navigation(r)])

        with Harness() as h:
            h.service.set_handler("/", answer_when_let)
            try:
                app = h.launch_program()
                h.wait_for_request(is_check, timeout=30)
                window = h.wait_for_window("Brindal", timeout=30)
                # The page's limit starts after the launch: the offline screen
                # in a screenshot done sooner than ten seconds after it would
                # prove that the page gave up too soon.
                seen = screens_until_offline(window, app.started)
                self.assertGreaterEqual(seen[-1][0], 9.9, seen)
                let_the_late_answer_come()

                # "Try again" starts the next limit at the click, which bounds
                # it closely from below.
                let_answer.clear()
                answered.clear()
                clicked = time.monotonic()
                click_try_again(h, window)
                wait_for_screen(h, window, "waiting", 30)
                seen = screens_until_offline(window, clicked)
                self.assertGreaterEqual(seen[-1][0], 9.9, seen)
                let_the_late_answer_come()
            finally:
                let_answer.set()

    def test_a_redirect_is_an_answer_and_the_window_follows_it(self):
        # The page's policy lets it connect to the service and its www. form
        # only; the window's navigation policy keeps all three hosts.
        for target in ("https://platform.brindal.ai/", "https://www.brindal.ai/"):
            with self.subTest(target=target), Harness() as h:
                h.service.set_route("/", status=302, headers={"Location": target}, host="brindal.ai")
                app = h.launch_program()
                check = h.wait_for_request(is_check, timeout=30)
                arrived = h.wait_for_request(lambda r: r.host == target[8:-1] and r.is_navigation, timeout=30)
                self.assertEqual(("brindal.ai", "/"), (check.host, check.path))
                self.assertEqual("/", arrived.path)
                forward, = [r for r in h.service.requests if r.host == "brindal.ai" and r.is_navigation]
                self.assertLess(check.time, forward.time)
                self.assertEqual("", app.stderr_text())

    def test_cookies_the_service_sets_are_sent_again_after_a_restart(self):
        cookie = "brindal_session=kept-across-restarts"
        with Harness() as h:
            h.service.set_page("/", DEFAULT_PAGE, headers={
                "Set-Cookie": f"{cookie}; Max-Age=86400; Path=/; Secure; HttpOnly; SameSite=Lax"})
            first = h.launch_program()
            navigation = h.wait_for_request(is_navigation, timeout=30)
            self.assertIsNone(navigation.header("Cookie"))
            h.wait_for_window("Brindal")
            # The store writes behind the page load: stop only once it holds the cookie.
            store = os.path.join(h.data_home, APP_ID, "cookies.sqlite")
            wait_until(lambda: stored_cookie(store, "brindal_session") == "kept-across-restarts", 30,
                       f"the cookie in {store}")
            first.stop()

            mark = h.service.mark()
            h.launch_program()
            navigation = h.wait_for_request(is_navigation, timeout=30, since=mark)
            self.assertIn(cookie, (navigation.header("Cookie") or "").split("; "),
                          f"{SERVICE_URL}/ was loaded without the cookie")


if __name__ == "__main__":
    unittest.main(verbosity=2)
