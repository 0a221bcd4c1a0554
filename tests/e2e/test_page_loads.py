#!/usr/bin/python3
"""The life of the service's page in the window: the canvas it is shown on,
a load that fails while the service is away, a page the service turns blank, and a page that keeps opening dialogs."""

import time
import unittest

from frames import DARK, launch_watched
from harness import Harness, program_path, wait_until
from test_first_window import click_try_again, is_check, shell_screen, wait_for_screen
from test_web_process import kill_web_process

# Paints nothing of its own: the canvas shows through.
UNSTYLED_PAGE = "<!DOCTYPE html><html><head><title>entered</title></head><body><h1>entered</h1></body></html>"

# A dark ground of its own and a mid-grey block at the centre, where the
# frame watcher looks: the watcher stops once it sees that grey.
DARK_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>dark</title></head>
<body style="margin:0;background:#15151a">
<div style="position:fixed;left:0;right:0;top:0;bottom:0;margin:auto;width:400px;height:400px;background:#606060"></div>
</body></html>
"""

# One big link over the whole page.
LINK_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>link</title></head>
<body style="margin:0"><a href="{href}" style="position:fixed;inset:0;display:block;background:#ccc">go</a>
</body></html>
"""

LEAVES_FOR_BLANK = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>blank</title></head>
<body><script>location.href = {target!r};</script></body></html>
"""

ALERT_LOOP = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>alerts</title></head>
<body style="background:#ccc"><script>
  setTimeout(function () { for (;;) { alert('again'); confirm('and again'); } }, 300);
</script></body></html>
"""


def navigations(h, path, since=0):
    return [r for r in h.service.requests[since:] if r.url_path == path and r.is_navigation]


def mean_luminance(h, window, name):
    shot = h.screenshot(name, window=window)
    text = h.run(["convert", shot, "-colorspace", "gray", "-format", "%[fx:int(255*mean)]", "info:"]).stdout
    return int(text.strip())


class PageLoads(unittest.TestCase):
    def test_an_unstyled_page_gets_a_light_canvas_after_a_dark_first_frame(self):
        with Harness() as h:
            h.service.set_page("/", UNSTYLED_PAGE)
            program, frames = launch_watched(h, [program_path()], name="brindal-desktop")
            self.assertIsNotNone(frames["first_frame"], frames)
            self.assertEqual(frames["first_frame"], frames["first_dark"], frames)
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30)
            window = h.wait_for_window("Brindal")
            wait_until(lambda: mean_luminance(h, window, "unstyled") > 230, 30,
                       "the unstyled page on a light canvas", interval=0.3)
            self.assertTrue(program.running())

    def test_a_dark_page_follows_the_shell_page_without_a_light_frame(self):
        with Harness() as h:
            h.service.set_page("/", DARK_PAGE)
            _, frames = launch_watched(h, [program_path()], name="brindal-desktop",
                                       watch=["--until", "96,96,96"])
            self.assertIsNotNone(frames["reached"], frames)
            self.assertLess(frames["lightest"], DARK, frames)

    def test_a_failed_load_shows_the_offline_screen_and_try_again_comes_back_to_it(self):
        with Harness() as h:
            h.service.set_page("/", LINK_PAGE.format(href="/next"))
            h.service.set_page("/next", LINK_PAGE.format(href="/"))
            app = h.launch_program()
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30)
            window = h.wait_for_window("Brindal")
            time.sleep(1)

            h.service.refuse()
            h.xdotool("mousemove", "--window", window, 300, 300, "click", "1")
            wait_for_screen(h, window, "offline", 30)
            time.sleep(1)
            self.assertEqual("offline", shell_screen(h, window))

            h.service.accept()
            mark = h.service.mark()
            click_try_again(h, window)
            check = h.wait_for_request(is_check, timeout=30, since=mark)
            back = h.wait_for_request(lambda r: r.url_path == "/next" and r.is_navigation, timeout=30, since=mark)
            self.assertLess(check.time, back.time)
            self.assertEqual([], navigations(h, "/", mark))

            # A web process that ends brings the window back to the page it showed.
            mark = h.service.mark()
            kill_web_process(app, [])
            check = h.wait_for_request(is_check, timeout=30, since=mark)
            back = h.wait_for_request(lambda r: r.url_path == "/next" and r.is_navigation, timeout=30, since=mark)
            self.assertLess(check.time, back.time)
            self.assertEqual([], navigations(h, "/", mark))

    def test_a_page_that_keeps_turning_blank_costs_a_bounded_number_of_fetches(self):
        for name, route in (("redirect", {"status": 302, "headers": {"Location": "about:blank"}}),
                            ("script", {"html": LEAVES_FOR_BLANK.format(target="about:blank")})):
            with self.subTest(name), Harness() as h:
                h.service.set_page("/", LINK_PAGE.format(href="/blank"))
                if "html" in route:
                    h.service.set_page("/blank", route["html"])
                else:
                    h.service.set_route("/blank", **route)
                h.launch_program()
                h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30)
                window = h.wait_for_window("Brindal")
                time.sleep(1)
                h.xdotool("mousemove", "--window", window, 300, 300, "click", "1")
                wait_for_screen(h, window, "offline", 30)
                time.sleep(5)
                fetched = [str(r) for r in h.service.requests if r.url_path == "/blank"]
                self.assertLessEqual(len(fetched), 3, fetched)
                self.assertEqual("offline", shell_screen(h, window))

                # "Try again" checks and goes back to the address that led there.
                mark = h.service.mark()
                click_try_again(h, window)
                h.wait_for_request(is_check, timeout=30, since=mark)
                h.wait_for_request("/blank", timeout=30, since=mark)


    def test_reconnect_and_new_chat_answer_a_page_in_a_dialog_loop(self):
        with Harness() as h:
            h.service.set_page("/", ALERT_LOOP)
            app = h.launch_program()
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30)
            window = h.wait_for_window("Brindal")
            time.sleep(2)
            for keys in ("ctrl+r", "ctrl+n"):
                with self.subTest(keys):
                    mark = h.service.mark()
                    h.key(keys, window=window)
                    h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30, since=mark)
                    if keys == "ctrl+r":
                        self.assertTrue(any(is_check(r) for r in h.service.requests[mark:]))
                    time.sleep(2)
            self.assertTrue(app.running())
            # The page never yields to take the load: its process is ended for it.
            self.assertRegex(app.stderr_text(), r"\[window\] the page's web process ended: it was terminated\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
