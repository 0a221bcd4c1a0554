#!/usr/bin/python3
"""The remembered window: the state file written at exit and applied at the next start."""

import json
import os
import time
import unittest

from harness import Harness, wait_until

KEYS = ("width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen")


def state_file(h):
    return os.path.join(h.app_config_dir, ".window-state.json")


def expected_text(record):
    """The file as the program writes it for window "main" alone."""
    members = [f'    "{key}": {json.dumps(record[key])}' for key in KEYS]
    return '{\n  "main": {\n' + ",\n".join(members) + "\n  }\n}"


def write_state(h, text):
    os.makedirs(h.app_config_dir, exist_ok=True)
    with open(state_file(h), "w") as f:
        f.write(text)


def read_state(h):
    with open(state_file(h), "rb") as f:
        return f.read()


def start(h, tray):
    mark = h.service.mark()
    app = h.launch_program()
    window = h.wait_for_window("Brindal", timeout=30)
    h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, since=mark, timeout=30)
    item = tray.wait_for_item(timeout=45)
    return app, window, item


def quit_from_tray(app, item, tray):
    quit_item = wait_until(lambda: item.find("Quit Brindal"), 10, "the tray's quit item")
    item.click(quit_item)
    app.wait_exit(0)
    tray.wait_for_no_items()


def wait_for_size(h, window, width, height):
    return wait_until(lambda: (lambda g: g if g[2:] == (width, height) else None)(h.getwindowgeometry(window)),
                      10, f"the window at {width}x{height}; it is {h.getwindowgeometry(window)}")


def is_maximized(h, window):
    return "_NET_WM_STATE_MAXIMIZED_VERT" in h.run(["xprop", "-id", str(window), "_NET_WM_STATE"]).stdout


class WindowState(unittest.TestCase):
    def test_written_at_exit_restored_at_start_and_left_alone_by_a_second_launch(self):
        with Harness() as h:
            tray = h.tray()
            self.assertFalse(os.path.exists(state_file(h)))
            app, window, item = start(h, tray)
            h.windowmove(window, 100, 80)
            h.windowmove(window, 230, 140)
            h.windowsize(window, 900, 600)
            moved = wait_for_size(h, window, 900, 600)
            quit_from_tray(app, item, tray)

            text = read_state(h).decode()
            self.assertEqual(14, len(text.split("\n")), text)
            record = json.loads(text)["main"]
            self.assertEqual({"width": 900, "height": 600, "x": 230, "y": 140, "prev_x": 100, "prev_y": 80,
                              "maximized": False, "visible": True, "decorated": True, "fullscreen": False},
                             record)
            self.assertEqual(expected_text(record), text)

            app, window, item = start(h, tray)
            self.assertEqual(moved, wait_for_size(h, window, 900, 600))
            before = os.stat(state_file(h)).st_mtime_ns, read_state(h)
            h.launch_program().wait_exit(0, timeout=20)
            self.assertEqual(before, (os.stat(state_file(h)).st_mtime_ns, read_state(h)))
            quit_from_tray(app, item, tray)

    def test_a_file_missing_a_key_is_replaced_and_an_off_screen_position_is_not_applied(self):
        with Harness() as h:
            tray = h.tray()
            whole = {"width": 700, "height": 500, "x": 300, "y": 200, "prev_x": 0, "prev_y": 0,
                     "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
            broken = dict(whole)
            del broken["fullscreen"]
            write_state(h, json.dumps({"main": broken}))
            app, window, item = start(h, tray)
            # Taken whole or not at all: the size in it is not applied either.
            self.assertNotEqual((700, 500), h.getwindowgeometry(window)[2:])
            quit_from_tray(app, item, tray)
            text = read_state(h).decode()
            self.assertEqual(expected_text(json.loads(text)["main"]), text)

            # No corner of the remembered rectangle on the 1600x1000 screen.
            off_screen = dict(whole, x=5000, y=4000, width=820, height=560)
            write_state(h, expected_text(off_screen))
            app, window, item = start(h, tray)
            x, y, width, height = wait_for_size(h, window, 820, 560)
            self.assertLess(x, 1600)
            self.assertLess(y, 1000)
            quit_from_tray(app, item, tray)
            record = json.loads(read_state(h))["main"]
            self.assertEqual((820, 560), (record["width"], record["height"]))
            self.assertLess(record["x"], 1600)

    def test_a_remembered_size_bigger_than_the_screen_is_brought_within_it(self):
        with Harness() as h:
            tray = h.tray()
            for size in (20000, 2147483647):
                with self.subTest(size=size):
                    write_state(h, expected_text({"width": size, "height": size, "x": 100, "y": 80,
                                                  "prev_x": 0, "prev_y": 0, "maximized": False,
                                                  "visible": True, "decorated": True, "fullscreen": False}))
                    app, window, item = start(h, tray)
                    # A window of the remembered size stalls the X server for tens of seconds.
                    started = time.monotonic()
                    self.assertEqual(0, h.run(["xwininfo", "-root"], timeout=30).returncode)
                    self.assertLess(time.monotonic() - started, 3, "the X server answered late")
                    _, _, width, height = h.getwindowgeometry(window)
                    self.assertTrue(380 <= width <= 1600 and 480 <= height <= 1000, (width, height))
                    quit_from_tray(app, item, tray)
                    record = json.loads(read_state(h))["main"]
                    self.assertEqual((width, height), (record["width"], record["height"]))

    def test_a_maximized_window_keeps_its_remembered_size_and_place(self):
        with Harness() as h:
            tray = h.tray()
            remembered = {"width": 900, "height": 600, "x": 0, "y": 0, "prev_x": 230, "prev_y": 140,
                          "maximized": True, "visible": True, "decorated": True, "fullscreen": False}
            write_state(h, expected_text(remembered))

            # Quit while still maximized: the size from before maximizing stays.
            app, window, item = start(h, tray)
            wait_until(lambda: is_maximized(h, window), 10, "the window maximized")
            quit_from_tray(app, item, tray)
            record = json.loads(read_state(h))["main"]
            self.assertEqual((900, 600, True), (record["width"], record["height"], record["maximized"]))

            # Un-maximized, it comes back at the remembered size and place.
            app, window, item = start(h, tray)
            wait_until(lambda: is_maximized(h, window), 10, "the window maximized")
            self.assertEqual(0, h.run(["wmctrl", "-r", "Brindal", "-b",
                                       "remove,maximized_vert,maximized_horz"]).returncode)
            wait_for_size(h, window, 900, 600)
            quit_from_tray(app, item, tray)
            record = json.loads(read_state(h))["main"]
            self.assertEqual({"width": 900, "height": 600, "x": 230, "y": 140, "maximized": False},
                             {key: record[key] for key in ("width", "height", "x", "y", "maximized")})


if __name__ == "__main__":
    unittest.main(verbosity=2)
