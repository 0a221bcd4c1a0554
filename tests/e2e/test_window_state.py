#!/usr/bin/python3
"""The remembered window: the state file written at exit and applied at the next start."""

import json
import os
import re
import signal
import stat
import subprocess
import time
import unittest

from compositor import RemoteKeyboard, start_mutter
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


class OtherWindowManagers(unittest.TestCase):
    """Window managers that resize a window for maximizing before they say that it is maximized."""

    def test_quitting_maximized_on_xfwm4_keeps_the_size_from_before_and_un_maximizing_gives_it_back(self):
        with Harness(window_manager="xfwm4") as h:
            tray = h.tray()
            app, window, item = start(h, tray)
            h.windowsize(window, 1000, 700)
            h.windowmove(window, 300, 200)
            wait_for_size(h, window, 1000, 700)
            placed = frame_rect(h, window)[:2]
            self.assertEqual(0, h.run(["wmctrl", "-i", "-r", str(window), "-b",
                                       "add,maximized_vert,maximized_horz"]).returncode)
            wait_until(lambda: is_maximized(h, window) and h.getwindowgeometry(window)[2] == 1600, 10,
                       "the window maximized")
            h.key("ctrl+q", window=window)
            app.wait_exit(0)
            tray.wait_for_no_items()
            record = json.loads(read_state(h))["main"]
            self.assertEqual({"width": 1000, "height": 700, "prev_x": placed[0], "prev_y": placed[1],
                              "maximized": True},
                             {key: record[key] for key in ("width", "height", "prev_x", "prev_y", "maximized")})

            app, window, item = start(h, tray)
            wait_until(lambda: is_maximized(h, window), 10, "the window maximized")
            self.assertEqual(0, h.run(["wmctrl", "-i", "-r", str(window), "-b",
                                       "remove,maximized_vert,maximized_horz"]).returncode)
            wait_for_size(h, window, 1000, 700)
            h.key("ctrl+q", window=window)
            app.wait_exit(0)
            tray.wait_for_no_items()
            record = json.loads(read_state(h))["main"]
            self.assertEqual((1000, 700, False), (record["width"], record["height"], record["maximized"]))

    def test_quitting_maximized_on_mutter_keeps_the_size_from_before(self):
        with Harness() as h:
            tray = h.tray()
            write_state(h, expected_text({"width": 1000, "height": 700, "x": 0, "y": 0, "prev_x": 300,
                                          "prev_y": 200, "maximized": True, "visible": True, "decorated": True,
                                          "fullscreen": False}))
            app = h.launch_program(env={**start_mutter(h), "WAYLAND_DEBUG": "1"})
            item = tray.wait_for_item(timeout=45)
            # mutter answers the maximizing with the size of its 1280x800 monitor.
            wait_until(lambda: re.search(r"xdg_toplevel@\d+\.configure\(1280, ", app.stderr_text()), 30,
                       "mutter maximizing the window")
            quit_from_tray(app, item, tray)
            record = json.loads(read_state(h))["main"]
            self.assertEqual((1000, 700, True), (record["width"], record["height"], record["maximized"]))


# mutter's configure of a maximized, focused window (two states), then the
# window drawn at that size.
MAXIMIZED_AND_DRAWN = (r"xdg_toplevel@\d+\.configure\(1280, 800, array\[8\]\)[\s\S]*"
                       r"-> xdg_surface@\d+\.set_window_geometry\(\d+, \d+, 1280, 800\)")


class ClosedToTheTray(unittest.TestCase):
    """A window hidden to the tray is withdrawn: the window manager drops its
    maximized state and reports places that are not the user's."""

    def test_a_maximized_window_quit_shown_or_hidden_comes_back_maximized_over_its_place(self):
        # Window manager, whether the window is closed to the tray first, and how the program ends.
        cases = (("openbox", True, "tray"), ("xfwm4", True, "tray"), ("xfwm4", True, "SIGTERM"),
                 ("openbox", False, "tray"))
        for manager, hidden, ending in cases:
            with self.subTest(manager=manager, hidden=hidden, ending=ending), \
                    Harness(window_manager=manager) as h:
                tray = h.tray()
                write_state(h, expected_text(dict(record_at(230), y=140, width=900, height=600)))
                app, window, item = start(h, tray)
                wait_for_size(h, window, 900, 600)
                wait_until(lambda: frame_rect(h, window)[:2] == (230, 140), 10,
                           f"the window at its place; it is at {frame_rect(h, window)}")
                self.assertEqual(0, h.run(["wmctrl", "-i", "-r", str(window), "-b",
                                           "add,maximized_vert,maximized_horz"]).returncode)
                wait_until(lambda: is_maximized(h, window) and h.getwindowgeometry(window)[2] == 1600, 10,
                           "the window maximized")
                if hidden:
                    # The close button.
                    self.assertEqual(0, h.run(["wmctrl", "-i", "-c", str(window)]).returncode)
                    wait_until(lambda: not h.search_windows("^Brindal$"), 10, "the window hidden")
                    # What the window manager reports for a withdrawn window comes in meanwhile.
                    time.sleep(1)
                if ending == "tray":
                    quit_from_tray(app, item, tray)
                else:
                    app.signal(signal.SIGTERM)
                    app.wait_exit(0)
                    tray.wait_for_no_items()
                record = json.loads(read_state(h))["main"]
                self.assertEqual({"width": 900, "height": 600, "prev_x": 230, "prev_y": 140, "maximized": True,
                                  "visible": not hidden},
                                 {key: record[key] for key in ("width", "height", "prev_x", "prev_y", "maximized",
                                                               "visible")})

                app, window, item = start(h, tray)
                wait_until(lambda: is_maximized(h, window), 10, "the window maximized")
                self.assertEqual(0, h.run(["wmctrl", "-i", "-r", str(window), "-b",
                                           "remove,maximized_vert,maximized_horz"]).returncode)
                wait_for_size(h, window, 900, 600)
                wait_until(lambda: frame_rect(h, window)[:2] == (230, 140), 10,
                           f"the window back at its place; it is at {frame_rect(h, window)}")
                quit_from_tray(app, item, tray)

    def test_a_maximized_window_hidden_and_quit_on_mutter_comes_back_maximized_at_its_size(self):
        # Under Wayland a window has no place: only its size and state are kept.
        with Harness() as h:
            tray = h.tray()
            write_state(h, expected_text(dict(record_at(230), y=140, width=900, height=600)))
            wayland = start_mutter(h)
            app = h.launch_program(env={**wayland, "WAYLAND_DEBUG": "1"})
            item = tray.wait_for_item(timeout=45)
            keyboard = RemoteKeyboard(h)
            try:
                # The configured size holds GTK's own title bar.
                wait_until(lambda: re.search(r"xdg_toplevel@\d+\.configure\(900, \d+, array\[[1-9]",
                                             app.stderr_text()), 30, "the window shown with the focus")
                keyboard.press("super+up")
                # Maximized with the focus, and drawn so, as the user sees it before closing it.
                wait_until(lambda: re.search(MAXIMIZED_AND_DRAWN, app.stderr_text()), 30,
                           "mutter maximizing the window")
                keyboard.press("ctrl+w")
                wait_until(lambda: re.search(r"-> xdg_toplevel@\d+\.destroy\(\)", app.stderr_text()), 30,
                           "the window hidden")
                time.sleep(1)
                quit_from_tray(app, item, tray)
                record = json.loads(read_state(h))["main"]
                self.assertEqual({"width": 900, "height": 600, "maximized": True, "visible": False},
                                 {key: record[key] for key in ("width", "height", "maximized", "visible")})

                app = h.launch_program(env={**wayland, "WAYLAND_DEBUG": "1"})
                item = tray.wait_for_item(timeout=45)
                wait_until(lambda: re.search(MAXIMIZED_AND_DRAWN, app.stderr_text()), 30, "the window maximized")
                mark = len(app.stderr_text())
                keyboard.press("super+down")
                # Focused and no longer maximized: one state left.
                wait_until(lambda: re.search(r"xdg_toplevel@\d+\.configure\(\d+, \d+, array\[4\]\)",
                                             app.stderr_text()[mark:]), 30, "mutter un-maximizing the window")
                time.sleep(1)
                quit_from_tray(app, item, tray)
                record = json.loads(read_state(h))["main"]
                self.assertEqual({"width": 900, "height": 600, "maximized": False},
                                 {key: record[key] for key in ("width", "height", "maximized")})
            finally:
                keyboard.close()


def record_at(x):
    return {"width": 700, "height": 500, "x": x, "y": 90, "prev_x": 0, "prev_y": 0,
            "maximized": False, "visible": True, "decorated": True, "fullscreen": False}


FULLSCREEN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in</title></head>
<body style="margin:0">
  <div id="video" style="position:fixed;inset:0;background:#1f6f5c"
       onclick="document.documentElement.requestFullscreen()">a video</div>
</body></html>
"""


def is_fullscreen(h, window):
    return "_NET_WM_STATE_FULLSCREEN" in h.run(["xprop", "-id", str(window), "_NET_WM_STATE"]).stdout


class FullScreen(unittest.TestCase):
    def test_a_page_s_full_screen_is_not_remembered(self):
        with Harness() as h:
            h.service.set_page("/", FULLSCREEN_PAGE)
            tray = h.tray()
            write_state(h, expected_text(record_at(120)))
            app, window, item = start(h, tray)
            wait_for_size(h, window, 700, 500)
            h.windowactivate(window)
            # A real click: a page may ask for full screen only in answer to the user.
            h.xdotool("mousemove", "--window", window, 350, 250)
            h.xdotool("click", "1")
            wait_until(lambda: is_fullscreen(h, window), 15, "the page's full screen")
            h.key("ctrl+q", window=window)
            app.wait_exit(0)
            tray.wait_for_no_items()
            record = json.loads(read_state(h))["main"]
            self.assertEqual({"width": 700, "height": 500, "x": 120, "y": 90, "fullscreen": False},
                             {key: record[key] for key in ("width", "height", "x", "y", "fullscreen")})

            app, window, item = start(h, tray)
            wait_for_size(h, window, 700, 500)
            self.assertFalse(is_fullscreen(h, window))
            quit_from_tray(app, item, tray)

    def test_hiding_during_a_page_s_full_screen_on_xfwm4_gives_the_normal_size_back(self):
        with Harness(window_manager="xfwm4") as h:
            h.service.set_page("/", FULLSCREEN_PAGE)
            tray = h.tray()
            write_state(h, expected_text(record_at(120)))
            app, window, item = start(h, tray)
            wait_for_size(h, window, 700, 500)
            placed = frame_rect(h, window)[:2]
            h.windowactivate(window)
            h.xdotool("mousemove", "--window", window, 350, 250)
            h.xdotool("click", "1")
            wait_until(lambda: is_fullscreen(h, window), 15, "the page's full screen")
            h.key("ctrl+w", window=window)
            wait_until(lambda: not h.search_windows("^Brindal$"), 10, "the window hidden")
            item.click(item.find("Open Brindal"))
            window = h.wait_for_window("Brindal", timeout=15)
            # Whatever the page still holds, Escape leaves it.
            h.key("Escape", window=window)
            wait_until(lambda: not is_fullscreen(h, window), 10, "no full screen")
            wait_for_size(h, window, 700, 500)
            self.assertEqual(placed, frame_rect(h, window)[:2])
            h.key("ctrl+q", window=window)
            app.wait_exit(0)
            tray.wait_for_no_items()
            record = json.loads(read_state(h))["main"]
            self.assertEqual({"width": 700, "height": 500, "fullscreen": False},
                             {key: record[key] for key in ("width", "height", "fullscreen")})
            self.assertEqual(placed, (record["x"], record["y"]))

    def test_a_window_started_full_screen_is_left_with_f11_or_escape(self):
        with Harness() as h:
            tray = h.tray()
            for key in ("F11", "Escape"):
                with self.subTest(key):
                    write_state(h, expected_text(dict(record_at(120), fullscreen=True)))
                    app, window, item = start(h, tray)
                    wait_until(lambda: is_fullscreen(h, window), 15, "the window full screen")
                    self.assertEqual((1600, 1000), h.getwindowgeometry(window)[2:])
                    h.key(key, window=window)
                    wait_until(lambda: not is_fullscreen(h, window), 10, f"{key} leaving full screen")
                    wait_for_size(h, window, 700, 500)
                    quit_from_tray(app, item, tray)
                    self.assertFalse(json.loads(read_state(h))["main"]["fullscreen"])


def frame_extents(h, window):
    """(left, right, top, bottom) of the window manager's frame around the window."""
    out = h.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout
    numbers = out.split("=", 1)[1].split(",") if "=" in out else ()
    return tuple(int(n) for n in numbers) if len(numbers) == 4 else (0, 0, 0, 0)


def frame_rect(h, window):
    """(left, top, right, bottom) of the window with the window manager's frame, on the root window."""
    info = dict(line.strip().split(":", 1) for line in h.run(["xwininfo", "-id", str(window)]).stdout.splitlines()
                if ":" in line)
    x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    width, height = int(info["Width"]), int(info["Height"])
    left, right, top, bottom = frame_extents(h, window)
    return x - left, y - top, x + width + right, y + height + bottom


class Placement(unittest.TestCase):
    def test_a_window_remembered_out_of_reach_is_moved_onto_the_screen_as_little_as_needed(self):
        # Screen, remembered record, and which edges of the screen the frame then touches.
        cases = (
            # Off the right edge of a smaller screen; as tall as the screen with its frame.
            ("1280x720x24", dict(record_at(300), y=200, width=1000, height=700), {"right", "top", "bottom"}),
            # A strip in the bottom right corner.
            ("1024x768x24", dict(record_at(1000), y=740, width=1000, height=700), {"right", "bottom"}),
            # Undecorated, above the top: only its bottom showed.
            ("1024x768x24", dict(record_at(300), y=-700, width=1000, height=700, decorated=False),
             {"right", "top"}),
        )
        for screen, record, edges in cases:
            with self.subTest(screen=screen, x=record["x"], y=record["y"]), Harness(screen=screen) as h:
                width, height = (int(n) for n in screen.split("x")[:2])
                tray = h.tray()
                write_state(h, expected_text(record))
                app, window, item = start(h, tray)

                def placed():
                    left, top, right, bottom = frame_rect(h, window)
                    touching = {name for name, edge, limit in (("left", left, 0), ("top", top, 0),
                                                                ("right", right, width),
                                                                ("bottom", bottom, height)) if edge == limit}
                    inside = left >= 0 and top >= 0 and right <= width and bottom <= height
                    return (left, top, right, bottom) if inside and touching == edges else None

                wait_until(placed, 10, f"the window wholly on the {screen} screen at its edges {edges}; "
                                       f"it is at {frame_rect(h, window)}")
                quit_from_tray(app, item, tray)


    def test_a_window_whose_frame_is_larger_than_the_work_area_is_made_smaller_down_to_its_minimum(self):
        # Window manager, screen, remembered record (None: the first start).
        cases = (
            ("xfwm4", "1366x768x24", None),
            ("openbox", "1366x768x24", None),
            ("openbox", "1366x768x24", dict(record_at(30), y=0, width=1300, height=760)),
            ("xfwm4", "640x400x24", None),
        )
        for manager, screen, record in cases:
            with self.subTest(manager=manager, screen=screen, record=record), \
                    Harness(screen=screen, window_manager=manager) as h:
                width, height = (int(n) for n in screen.split("x")[:2])
                tray = h.tray()
                if record:
                    write_state(h, expected_text(record))
                app, window, item = start(h, tray)
                asked = (record["width"], record["height"]) if record else (1120, 800)

                def fitted():
                    left, right, top, bottom = frame_extents(h, window)
                    inner = h.getwindowgeometry(window)[2:]
                    wanted = (max(380, min(asked[0], width - left - right)),
                              max(480, min(asked[1], height - top - bottom)))
                    return inner if top and inner == wanted and frame_rect(h, window)[:2] >= (0, 0) else None

                inner = wait_until(fitted, 10, f"the window made to fit the {screen} screen; its frame is at "
                                               f"{frame_rect(h, window)}")
                left, top, right, bottom = frame_rect(h, window)
                if inner[1] > 480:
                    self.assertEqual((0, height), (top, bottom))
                else:
                    self.assertEqual(0, top)
                self.assertTrue(0 <= left and right <= width, (left, right))
                quit_from_tray(app, item, tray)
                saved = json.loads(read_state(h))["main"]
                self.assertEqual(inner, (saved["width"], saved["height"]))


WAYLAND_DISPLAY = "wayland-brindal"


def start_weston(h):
    """A headless Wayland compositor beside the harness's X display."""
    weston = h.launch(["weston", "--backend=headless-backend.so", "--use-pixman", f"--socket={WAYLAND_DISPLAY}",
                       "--width=1280", "--height=800", "--idle-time=0"])
    wait_until(lambda: os.path.exists(os.path.join(h.runtime_dir, WAYLAND_DISPLAY)), 20, "weston's socket")
    return weston


class UnderWayland(unittest.TestCase):
    def test_a_wayland_run_keeps_the_remembered_place_for_the_next_x11_run(self):
        with Harness() as h:
            tray = h.tray()
            app, window, item = start(h, tray)
            h.windowmove(window, 100, 80)
            h.windowmove(window, 230, 140)
            h.windowsize(window, 900, 600)
            wait_for_size(h, window, 900, 600)
            quit_from_tray(app, item, tray)
            from_x11 = json.loads(read_state(h))["main"]
            self.assertEqual((230, 140), (from_x11["x"], from_x11["y"]))

            start_weston(h)
            mark = h.service.mark()
            app = h.launch_program(env={"WAYLAND_DISPLAY": WAYLAND_DISPLAY, "GDK_BACKEND": "wayland",
                                        "XDG_SESSION_TYPE": "wayland", "DISPLAY": None})
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, since=mark, timeout=45)
            item = tray.wait_for_item(timeout=45)
            # The window shown, hidden to the tray and shown again: events that
            # would each record a place if the window could tell one.
            item.click(item.find("Open Brindal"))
            quit_from_tray(app, item, tray)
            from_wayland = json.loads(read_state(h))["main"]
            self.assertEqual(from_x11, from_wayland)

            app, window, item = start(h, tray)
            x, y, _, _ = wait_for_size(h, window, 900, 600)
            left, top, _, _ = frame_rect(h, window)
            self.assertEqual((230, 140), (left, top))
            quit_from_tray(app, item, tray)


SAVE_FAILED = r"^\[updates\] could not save the preference: "
AUTOMATIC = "Install updates automatically"


def mount(*args):
    # The harness's own mount namespace: gone when the block ends.
    subprocess.run(["mount", *args], check=True, capture_output=True)


def many_windows_text(count):
    """A state file with other labels, written back unchanged: a save of many pages."""
    table = {"main": record_at(110)}
    table.update({f"other-{n:04d}": record_at(n) for n in range(count)})
    return json.dumps(table, indent=2)


class StateFiles(unittest.TestCase):
    """What stands in the place of .window-state.json and updates.json."""

    def run_once(self, h, prepare, before_quit=lambda: None):
        """Places the files, starts, toggles the preference, quits; the program's standard error."""
        directory = h.app_config_dir
        os.makedirs(directory, exist_ok=True)
        prepare(directory)
        tray = h.tray()
        app, window, item = start(h, tray)
        checked = item.find(AUTOMATIC).toggle_state
        item.click(item.find(AUTOMATIC))
        # The program answers while and after it writes (a FIFO once froze it here).
        wait_until(lambda: item.find(AUTOMATIC).toggle_state != checked, 10, "the check mark changed")
        self.assertTrue(app.running(), app.stderr_text())
        before_quit()
        quit_from_tray(app, item, tray)
        return app.stderr_text()

    def test_what_is_not_a_regular_file_is_left_alone_and_a_link_keeps_its_link(self):
        names = (".window-state.json", "updates.json")
        with Harness() as h:
            def fifos(directory):
                for name in names:
                    os.mkfifo(os.path.join(directory, name))

            err = self.run_once(h, fifos)
            self.assertRegex(err, SAVE_FAILED + "not a regular file$")
            for name in names:
                self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(h.app_config_dir, name)).st_mode))

        with Harness() as h:
            def directories(directory):
                for name in names:
                    os.mkdir(os.path.join(directory, name))

            err = self.run_once(h, directories)
            self.assertRegex(err, SAVE_FAILED + r"Is a directory \(os error 21\)$")
            for name in names:
                self.assertEqual([], os.listdir(os.path.join(h.app_config_dir, name)))
            self.assertEqual(sorted(names), sorted(os.listdir(h.app_config_dir)))

        with Harness() as h:
            dotfiles = os.path.join(h.home, "dotfiles")

            def links(directory):
                os.mkdir(dotfiles)
                write_state(h, expected_text(record_at(120)))
                os.rename(state_file(h), os.path.join(dotfiles, names[0]))
                with open(os.path.join(dotfiles, names[1]), "w") as f:
                    f.write('{"automatic":true}\n')
                for name in names:
                    os.symlink(os.path.join(dotfiles, name), os.path.join(directory, name))

            err = self.run_once(h, links)
            self.assertNotRegex(err, SAVE_FAILED)
            for name in names:
                self.assertTrue(os.path.islink(os.path.join(h.app_config_dir, name)))
            with open(os.path.join(dotfiles, "updates.json")) as f:
                self.assertEqual('{"automatic":false}\n', f.read())
            with open(os.path.join(dotfiles, ".window-state.json")) as f:
                text = f.read()
            self.assertEqual(expected_text(json.loads(text)["main"]), text)
            self.assertEqual([".window-state.json", "updates.json"], sorted(os.listdir(dotfiles)),
                             "a temporary file was left")

    def test_a_read_only_folder_or_a_full_disk_keeps_the_earlier_content_whole(self):
        state_text = many_windows_text(200)
        self.assertGreater(len(state_text), 4 * 4096)
        on = '{"automatic":true}\n'

        def fill(directory):
            write_state(h, state_text)
            with open(os.path.join(directory, "updates.json"), "w") as f:
                f.write(on)

        def read_only(directory):
            fill(directory)
            # Private, as the program leaves it, so that only the save fails.
            os.chmod(directory, 0o700)
            mount("--bind", directory, directory)
            mount("-o", "remount,bind,ro", directory)

        def full_disk(directory):
            # Full to the last page; the preference is saved into that.
            pages = len(state_text) // 4096 + 8
            mount("-t", "tmpfs", "-o", f"size={pages * 4}k,mode=0755", "tmpfs", directory)
            fill(directory)
            filler = os.path.join(directory, "filler")
            fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
            try:
                while os.write(fd, b"x" * 4096):
                    pass
            except OSError:
                pass
            finally:
                os.close(fd)

        def two_pages_free():
            # The new state file fills them part of the way through.
            filler = os.path.join(h.app_config_dir, "filler")
            if os.path.exists(filler):
                os.truncate(filler, os.path.getsize(filler) - 2 * 4096)

        for prepare, error in ((read_only, r"Read-only file system \(os error 30\)"),
                               (full_disk, r"No space left on device \(os error 28\)")):
            with self.subTest(prepare.__name__), Harness() as h:
                err = self.run_once(h, prepare, two_pages_free)
                self.assertRegex(err, SAVE_FAILED + error + "$")
                self.assertEqual(state_text, read_state(h).decode())
                with open(os.path.join(h.app_config_dir, "updates.json")) as f:
                    self.assertEqual(on, f.read())
                leftovers = set(os.listdir(h.app_config_dir)) - {".window-state.json", "updates.json", "filler"}
                self.assertEqual(set(), leftovers)


if __name__ == "__main__":
    unittest.main(verbosity=2)
