#!/usr/bin/python3
"""The first window: the shell page's check of the service, the forward to it,
the offline screen and its retry, the ceiling on a hanging service, the
window's size limits, and cookies that outlive a restart."""

import time
import unittest

from harness import SERVICE_URL, Harness, wait_until
from standin import DEFAULT_PAGE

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
                    wait_until(lambda: h.getwindowgeometry(window)[2:] == got, 5,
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
            check = h.wait_for_request(is_check, timeout=10)
            navigation = h.wait_for_request(is_navigation, timeout=10)
            self.assertLess(check.time, navigation.time)

    def test_a_hanging_service_gives_the_offline_screen_after_ten_seconds_and_a_late_answer_is_ignored(self):
        late = 12.5
        with Harness() as h:
            h.service.set_page("/", DEFAULT_PAGE, delay=late)
            h.launch_program()
            check = h.wait_for_request(is_check, timeout=30)
            window = h.wait_for_window("Brindal")
            seen = []  # (seconds since the check, screen)
            while not seen or seen[-1][1] != "offline":
                screen = shell_screen(h, window)
                seen.append((time.monotonic() - check.time, screen))
                self.assertLess(seen[-1][0], 14, f"no offline screen: {seen}")
            offline_after = seen[-1][0]
            self.assertGreaterEqual(offline_after, 9.8, seen)
            self.assertLessEqual(offline_after, 11.5, seen)
            # The request may come before the first paint.
            before = [screen for _, screen in seen[:-1]]
            while before and before[0] is None:
                before.pop(0)
            self.assertEqual({"waiting"}, set(before), seen)

            # The answer comes at 12.5 s; give it time to be acted on.
            time.sleep(max(0.0, check.time + late + 2.5 - time.monotonic()))
            self.assertEqual("offline", shell_screen(h, window))
            self.assertEqual([], [str(r) for r in h.service.requests if is_navigation(r)])

    def test_cookies_the_service_sets_are_sent_again_after_a_restart(self):
        cookie = "brindal_session=kept-across-restarts"
        with Harness() as h:
            h.service.set_page("/", DEFAULT_PAGE, headers={
                "Set-Cookie": f"{cookie}; Max-Age=86400; Path=/; Secure; HttpOnly; SameSite=Lax"})
            first = h.launch_program()
            navigation = h.wait_for_request(is_navigation, timeout=30)
            self.assertIsNone(navigation.header("Cookie"))
            h.wait_for_window("Brindal")
            time.sleep(1.5)  # the store writes behind the page load
            first.stop()

            mark = h.service.mark()
            h.launch_program()
            navigation = h.wait_for_request(is_navigation, timeout=30, since=mark)
            self.assertIn(cookie, (navigation.header("Cookie") or "").split("; "),
                          f"{SERVICE_URL}/ was loaded without the cookie")


if __name__ == "__main__":
    unittest.main(verbosity=2)
