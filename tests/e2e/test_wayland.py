#!/usr/bin/python3
"""The program in a Wayland session, on GNOME's compositor (mutter, headless): the
window carries its launcher's name, starts without GTK criticals and says that
the global shortcut is unavailable."""

import glob
import os
import re
import subprocess
import time
import unittest

from compositor import requests, start_mutter
from harness import APP_ID, REPO, Harness, build_dir, wait_until

WAYLAND_SHORTCUT_LINE = ("[shortcut] plugin unavailable: the window is on Wayland, and global shortcuts "
                         "work in X11 sessions only")
PROTOCOL_LINE = re.compile(r"^\[\s*\d+\.\d+\]")


def is_navigation(request):
    return request.url_path == "/" and request.is_navigation


def own_lines(program):
    """Standard error without the protocol log of WAYLAND_DEBUG."""
    return [line for line in program.stderr_text().splitlines() if not PROTOCOL_LINE.match(line)]


def packaged_desktop_entry(h):
    """The desktop entry the .deb installs: (file name, its keys)."""
    out = os.path.join(h.root, "packages")
    subprocess.run([os.path.join(REPO, "desktop", "packaging", "build_packages.sh"), build_dir(), out],
                   check=True, capture_output=True, timeout=240)
    tree = os.path.join(h.root, "deb-tree")
    subprocess.run(["dpkg-deb", "-x", glob.glob(os.path.join(out, "*.deb"))[0], tree], check=True)
    [path] = glob.glob(os.path.join(tree, "usr", "share", "applications", "*.desktop"))
    with open(path) as f:
        keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    return os.path.basename(path), keys


class Identity(unittest.TestCase):
    def test_the_window_carries_the_name_of_its_desktop_entry(self):
        with Harness() as h:
            entry, keys = packaged_desktop_entry(h)
            self.assertEqual(f"{APP_ID}.desktop", entry)

            wayland = start_mutter(h)
            on_wayland = h.launch_program(env={**wayland, "WAYLAND_DEBUG": "1"})
            app_ids = wait_until(lambda: requests(on_wayland, "xdg_toplevel", "set_app_id"), 45,
                                 "the window's app_id")
            on_wayland.stop()

            h.launch_program()
            window = h.wait_for_window("Brindal")
            wm_class = re.findall(r'"([^"]*)"', h.run(["xprop", "-id", str(window), "WM_CLASS"]).stdout)

            self.assertEqual([f'"{APP_ID}"'], app_ids)
            self.assertEqual([APP_ID, APP_ID], wm_class)
            self.assertEqual(APP_ID, keys["StartupWMClass"])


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
