#!/usr/bin/python3
"""The program in a Wayland session, on GNOME's compositor (mutter, headless): the
window carries its launcher's name, starts without GTK criticals, says that the
global shortcut is unavailable, and a second launch hands its activation token
to the first window; old and new copies still hand over to each other."""

import glob
import json
import os
import re
import subprocess
import time
import unittest

from compositor import requests, start_mutter
from harness import APP_ID, HERE, REPO, Harness, build_dir, program_path, wait_until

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


class SecondLaunch(unittest.TestCase):
    def test_a_second_launch_hands_its_activation_token_to_the_first_window(self):
        with Harness() as h:
            wayland = start_mutter(h)
            first = h.launch_program(env={**wayland, "WAYLAND_DEBUG": "1"})
            h.wait_for_request(is_navigation, timeout=45)
            launcher = h.launch(["/usr/bin/python3", os.path.join(HERE, "wayland_launcher.py")], env=wayland)
            token = launcher.wait_for_output(r"^token (\S+)$", stream="stdout").group(1)

            asked, activated = (len(requests(first, "xdg_activation_v1", "get_activation_token")),
                                len(requests(first, "xdg_activation_v1", "activate")))
            second = h.launch_program(env={**wayland, "XDG_ACTIVATION_TOKEN": token})
            second.wait_exit(0, timeout=60)
            wait_until(lambda: len(requests(first, "xdg_activation_v1", "activate")) > activated, 20,
                       "the first window asking to be activated")
            # The compositor's own token, once, and no token of the window's making.
            self.assertEqual([f'"{token}", wl_surface'],
                             [re.sub(r"@\d+$", "", args)
                              for args in requests(first, "xdg_activation_v1", "activate")[activated:]])
            self.assertEqual(asked, len(requests(first, "xdg_activation_v1", "get_activation_token")))

            # A copy that speaks ExecuteCallback alone is still served: the window asks for a token of its own.
            activated = len(requests(first, "xdg_activation_v1", "activate"))
            call = h.run(["gdbus", "call", "--session", "--dest", "com.pellatov.brindal.SingleInstance",
                          "--object-path", "/com/pellatov/brindal/SingleInstance",
                          "--method", "org.SingleInstance.DBus.ExecuteCallback", "['old']", "/"])
            self.assertEqual((0, "()\n"), (call.returncode, call.stdout), call.stderr)
            wait_until(lambda: len(requests(first, "xdg_activation_v1", "activate")) > activated, 20,
                       "the first window asking to be activated")
            self.assertTrue(first.running())
            self.assertEqual([], [line for line in own_lines(first) if "CRITICAL" in line])

    def test_a_new_second_launch_hands_over_to_an_older_first_instance(self):
        with Harness() as h:
            old = h.launch(["/usr/bin/python3", os.path.join(HERE, "old_first_instance.py"), h.bus_address])
            old.wait_for_output("^ready$", stream="stdout")
            second = h.launch_program(["x"], env={"DESKTOP_STARTUP_ID": "brindal-e2e-launch_TIME100"})
            second.wait_exit(0, timeout=60)
            call = old.wait_for_output(r"^call (.*)$", stream="stdout").group(1)
            self.assertEqual({"argv": [program_path(), "x"], "cwd": h.home}, json.loads(call))
            self.assertEqual(("", ""), (second.stderr_text(), second.stdout_text()))
            self.assertTrue(old.running())


if __name__ == "__main__":
    unittest.main(verbosity=2)
