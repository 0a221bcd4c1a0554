#!/usr/bin/python3
"""A web process that dies: the window says why on standard error and loads
the shell page again, also while it is hidden to the tray; after three deaths
within a minute it stays on the offline screen until "Try again". A service
page that keeps ending its web process costs no more than that."""

import os
import re
import signal
import time
import unittest

from harness import Harness, wait_until
from test_first_window import click_try_again, is_check, is_navigation, shell_screen, wait_for_screen

CRASHED = r"(?m)^\[window\] the page's web process ended: it crashed$"


def web_processes(app):
    found = []
    for pid in app.process_tree():
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().startswith("WebKitWebProc"):  # the kernel keeps 15 letters
                    found.append(pid)
        except OSError:
            pass
    return found


def kill_web_process(app, dead):
    """Kills the page's web process (one not killed before) with SIGKILL; its pid."""
    pid = wait_until(lambda: next((p for p in web_processes(app) if p not in dead), None), 30,
                     f"a web process of the program besides {dead}")
    os.kill(pid, signal.SIGKILL)
    dead.append(pid)
    return pid


class WebProcessDeaths(unittest.TestCase):
    def test_a_dead_page_comes_back_hidden_and_three_deaths_in_a_minute_wait_for_try_again(self):
        with Harness() as h:
            app = h.launch_program()
            h.wait_for_request(is_navigation, timeout=30)
            window = h.wait_for_window("Brindal")
            dead = []

            # Seen: the shell page checks the service and forwards again.
            mark = h.service.mark()
            kill_web_process(app, dead)
            app.wait_for_output(CRASHED)
            h.wait_for_request(is_check, timeout=30, since=mark)
            h.wait_for_request(is_navigation, timeout=30, since=mark)
            self.assertTrue(app.running())

            # Hidden to the tray: it comes back without being shown.
            self.assertEqual(0, h.run(["wmctrl", "-i", "-c", hex(window)]).returncode)
            wait_until(lambda: not h.search_windows("^Brindal$"), 15, "the window hiding")
            mark = h.service.mark()
            kill_web_process(app, dead)
            h.wait_for_request(is_navigation, timeout=30, since=mark)
            time.sleep(1)
            self.assertEqual([], h.search_windows("^Brindal$"))

            # The third death within the minute: no check and no load by itself.
            mark = h.service.mark()
            kill_web_process(app, dead)
            wait_until(lambda: len(app.stderr_text().splitlines()) == 3, 30, "three lines on standard error")
            time.sleep(4)
            self.assertEqual([], [str(r) for r in h.service.requests[mark:]])
            h.launch_program().wait_exit(0)  # a second launch shows the window
            window = h.wait_for_window("Brindal")
            wait_for_screen(h, window, "offline", 30)
            self.assertEqual([], [str(r) for r in h.service.requests[mark:]])

            click_try_again(h, window)
            h.wait_for_request(is_check, timeout=30, since=mark)
            h.wait_for_request(is_navigation, timeout=30, since=mark)
            self.assertEqual(3, len(app.stderr_text().splitlines()), app.stderr_text())
            self.assertRegex(app.stderr_text(), r"\A(\[window\] the page's web process ended: it crashed\n){3}\Z")

    def test_a_frame_redirected_to_a_local_file_costs_at_most_three_web_processes(self):
        # WebKit's UI process ends a web process that names a file: address
        # it was not given; for a redirect it does so before the window or
        # the page is asked. The bound below is what the window adds.
        with Harness() as h:
            h.service.set_route("/away", status=302, headers={"Location": "file:///etc/passwd"})
            h.service.set_page("/", '<!DOCTYPE html><title>chat</title><iframe src="/away"></iframe>')
            app = h.launch_program()
            window = h.wait_for_window("Brindal", timeout=30)

            def deaths():
                return len(re.findall(CRASHED, app.stderr_text()))

            def frame_loads():
                return [r for r in h.service.requests if r.url_path == "/away"]

            # Either the engine refuses the redirect and the page lives on,
            # or the window gives up after three deaths.
            wait_until(lambda: frame_loads(), 30, "the frame's request")
            outlived = time.monotonic() + 10
            wait_until(lambda: deaths() >= 3 or (time.monotonic() > outlived and deaths() == 0), 60,
                       "three deaths, or a page that outlived its frame's redirect")
            if deaths() == 0:
                self.assertTrue(web_processes(app))
                return
            wait_for_screen(h, window, "offline", 30)
            mark = len(h.service.requests)
            time.sleep(5)
            self.assertEqual([], [str(r) for r in h.service.requests[mark:]])
            self.assertEqual(3, deaths(), app.stderr_text())
            self.assertEqual(3, len(frame_loads()))
            self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main(verbosity=2)
