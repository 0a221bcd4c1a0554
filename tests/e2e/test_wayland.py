#!/usr/bin/python3
"""The program in a Wayland session, on GNOME's compositor (mutter, headless): the
window starts without GTK criticals and says that the global shortcut is
unavailable."""

import os
import re
import time
import unittest

from compositor import start_mutter
from harness import Harness, build_dir, wait_until

WAYLAND_SHORTCUT_LINE = ("[shortcut] plugin unavailable: the window is on Wayland, and global shortcuts "
                         "work in X11 sessions only")
PROTOCOL_LINE = re.compile(r"^\[\s*\d+\.\d+\]")


def is_navigation(request):
    return request.url_path == "/" and request.is_navigation


def own_lines(program):
    """Standard error without the protocol log of WAYLAND_DEBUG."""
    return [line for line in program.stderr_text().splitlines() if not PROTOCOL_LINE.match(line)]


class StartUp(unittest.TestCase):
    def test_starts_without_criticals_and_says_the_shortcut_is_unavailable(self):
        grabber_path = os.path.join(build_dir(), "tests", "e2e", "key_grabber", "key_grabber")
        for tray_host in (False, True):
            with self.subTest(tray_host=tray_host), Harness() as h:
                tray = h.tray() if tray_host else None
                # An X display beside the compositor, as XWayland is in a GNOME or KDE session.
                app = h.launch_program(env=start_mutter(h, display=True))
                h.wait_for_request(is_navigation, timeout=45)
                if tray:
                    tray.wait_for_item(timeout=45)
                app.wait_for_output(re.escape(WAYLAND_SHORTCUT_LINE))
                # The indicator library falls back to an X11 tray icon a moment after
                # it finds no host; the window has settled long before this.
                time.sleep(3)
                self.assertEqual([], [line for line in app.stderr_text().splitlines() if "CRITICAL" in line])
                self.assertEqual([WAYLAND_SHORTCUT_LINE], [l for l in own_lines(app) if l.startswith("[")])
                # It holds no key grab on the X display: another client gets the shortcut.
                grabber = h.launch([grabber_path])
                grabber.wait_for_output("^grabbed$", stream="stdout")
                self.assertTrue(app.running(), app.stderr_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
