#!/usr/bin/python3
"""The tray menu, the hidden application menu, the global shortcut and close to tray, end to end."""

import json
import os
import unittest

from harness import HERE, Harness, build_dir, wait_until

ON = b'{"automatic":true}\n'
OFF = b'{"automatic":false}\n'
TAKEN_LINE = r"^\[shortcut\] Ctrl/Cmd\+Shift\+Space is taken by another app: .+$"
ELLIPSIS = "\u2026"

TRAY_TEXTS = ["Open Brindal", "New chat", "Reconnect", "", "Developer docs", "",
              "Check for updates" + ELLIPSIS, "Install updates automatically", "", "Quit Brindal"]
# Names and accessible key bindings ("mnemonic;;accelerator") of the menu bar's entries.
APP_MENU = [
    ["File", [["New chat", ";;<Primary>n"], ["Reconnect", ";;<Primary>r"], ["", ""],
              ["Hide to tray", ";;<Primary>w"], ["Quit Brindal", ";;<Primary>q"]]],
    ["Edit", [["Undo", ";;<Primary>z"], ["Redo", ";;<Primary>y"], ["", ""], ["Cut", "t;;<Primary>x"],
              ["Copy", "c;;<Primary>c"], ["Paste", "p;;<Primary>v"], ["Select All", "a;;<Primary>a"]]],
    ["View", [["Zoom in", ";;<Primary>plus"], ["Zoom out", ";;<Primary>minus"], ["Actual size", ";;<Primary>0"],
              ["", ""], ["Toggle Full Screen", ""]]],
    ["Help", [["Developer docs", ""], ["About Pellatov AI", ""], ["", ""],
              ["Check for updates" + ELLIPSIS, ""]]],
]


def preference_file(h):
    return os.path.join(h.app_config_dir, "updates.json")


def read_preference(h):
    try:
        with open(preference_file(h), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def write_preference(h, content):
    os.makedirs(h.app_config_dir, exist_ok=True)
    with open(preference_file(h), "wb") as f:
        f.write(content)


def start(h, env=None):
    """The program with its window up and the shell page forwarded to the service."""
    app = h.launch_program(env=env)
    window = h.wait_for_window("Brindal", timeout=30)
    h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30)
    return app, window


def window_shown(h):
    return bool(h.search_windows("^Brindal$"))


class TrayMenu(unittest.TestCase):
    def test_ten_entries_in_order_and_what_each_does(self):
        with Harness() as h:
            write_preference(h, OFF)
            tray = h.tray()
            app, window = start(h)
            item = tray.wait_for_item(timeout=45)
            # Panels name the item by its title; the icon itself shows no text.
            properties = item.properties()
            self.assertEqual(("Brindal", ""), (properties["Title"], properties.get("XAyatanaLabel", "")))
            entries = wait_until(lambda: (lambda e: e if len(e) == 10 else None)(item.menu_items()), 10,
                                 f"the tray menu's ten entries; have {item.menu_items()}")
            self.assertEqual(TRAY_TEXTS, [entry.text for entry in entries])
            self.assertEqual([3, 5, 8], [i for i, entry in enumerate(entries) if entry.type == "separator"])
            self.assertTrue(all(entry.enabled for entry in entries))
            self.assertEqual([("checkmark", 0)], [(e.toggle_type, e.toggle_state) for e in entries if e.toggle_type])

            mark = h.service.mark()
            item.click(item.find("New chat"))
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, since=mark, timeout=45)

            # The shell page again: its check of the service, then the forward.
            mark = h.service.mark()
            item.click(item.find("Reconnect"))
            h.wait_for_request(lambda r: r.url_path == "/" and r.header("sec-fetch-mode") == "no-cors",
                               since=mark, timeout=45)
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, since=mark, timeout=45)

            item.click(item.find("Developer docs"))
            h.wait_for_opened_url("https://platform.brindal.ai/docs")

            automatic = "Install updates automatically"
            item.click(item.find(automatic))
            wait_until(lambda: read_preference(h) == ON, 10, "updates.json saying on")
            wait_until(lambda: item.find(automatic).toggle_state == 1, 5, "the check mark set")
            item.click(item.find(automatic))
            wait_until(lambda: read_preference(h) == OFF, 10, "updates.json saying off")
            self.assertEqual(0, item.find(automatic).toggle_state)

            self.assertTrue(app.running(), app.stderr_text())
            item.click(item.find("Quit Brindal"))
            app.wait_exit(0)
            tray.wait_for_no_items()

    def test_the_check_item_starts_checked_without_a_clear_answer_in_the_file(self):
        with Harness() as h:
            write_preference(h, b'{"automatic":"false"}\n')
            tray = h.tray()
            app, window = start(h)
            item = tray.wait_for_item(timeout=45)
            automatic = wait_until(lambda: item.find("Install updates automatically"), 10, "the check item")
            self.assertEqual(1, automatic.toggle_state)
            # Read, never rewritten until the user toggles the item.
            self.assertEqual(b'{"automatic":"false"}\n', read_preference(h))


def start_accessibility_bus(h):
    return h.launch(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"])


def app_menu(h, app, *args):
    result = h.run(["/usr/bin/python3", os.path.join(HERE, "atspi_menu.py"), str(app.pid), *args],
                   env={"NO_AT_BRIDGE": None}, timeout=30)
    if result.returncode != 0:
        raise AssertionError(f"atspi_menu.py {' '.join(args)}: {result.stderr.strip()}")
    return result.stdout


class ApplicationMenu(unittest.TestCase):
    def test_the_hidden_menu_bar_holds_the_menus_and_its_items_act(self):
        with Harness() as h:
            start_accessibility_bus(h)
            app, window = start(h, env={"NO_AT_BRIDGE": None})
            listing = json.loads(app_menu(h, app, "list"))
            self.assertFalse(listing["showing"], "the menu bar is shown")
            self.assertEqual(APP_MENU, listing["menus"])

            app_menu(h, app, "click", "Help/About Pellatov AI")
            h.wait_for_opened_url("https://pellatov.ai/company")
            app_menu(h, app, "click", "Help/Developer docs")
            h.wait_for_opened_url("https://platform.brindal.ai/docs")

            mark = h.service.mark()
            app_menu(h, app, "click", "File/New chat")
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, since=mark, timeout=45)

            app_menu(h, app, "click", "File/Hide to tray")
            wait_until(lambda: not window_shown(h), 10, "the window hidden")
            self.assertTrue(app.running(), app.stderr_text())

            # A hidden window leaves the accessibility tree; a second launch brings it back.
            h.launch_program().wait_exit(0, timeout=20)
            wait_until(lambda: window_shown(h), 10, "the window shown again")
            app_menu(h, app, "click", "File/Quit Brindal")
            app.wait_exit(0)


class WindowComesAndGoes(unittest.TestCase):
    def test_shortcut_toggles_close_hides_and_a_second_launch_brings_it_back(self):
        with Harness() as h:
            app, window = start(h)
            h.windowactivate(window)
            h.key("ctrl+shift+space")
            wait_until(lambda: not window_shown(h), 10, "the shortcut hiding the window")
            h.key("ctrl+shift+space")
            wait_until(lambda: window_shown(h) and h.getactivewindow() == window, 10,
                       "the shortcut bringing the window back with the focus")

            # Visible but behind another window: brought forward, not hidden.
            other = h.launch(["xmessage", "-name", "other", "-title", "Other window", "in front"])
            in_front = h.wait_for_window("Other window")
            h.windowactivate(in_front)
            h.key("ctrl+shift+space")
            wait_until(lambda: h.getactivewindow() == window, 10, "the window brought forward")
            other.stop()

            h.windowactivate(window)
            h.key("alt+F4")
            wait_until(lambda: not window_shown(h), 10, "closing hiding the window")
            self.assertTrue(app.running(), app.stderr_text())

            second = h.launch_program()
            second.wait_exit(0, timeout=20)
            wait_until(lambda: window_shown(h), 10, "a second launch showing the window")
            self.assertTrue(app.running(), app.stderr_text())
            self.assertNotRegex(app.stderr_text(), r"\[shortcut\]")


# Reports the page's width whenever it changes and the field's text after every edit.
KEYS_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in keys</title></head>
<body style="margin:0">
  <input id="field" style="position:fixed;left:0;top:0;width:600px;height:80px;font:32px sans-serif">
  <script>
    const field = document.getElementById('field');
    field.addEventListener('input', () => fetch('/value?v=' + encodeURIComponent(field.value)));
    let width = 0;
    setInterval(() => {
      if (innerWidth !== width) { width = innerWidth; fetch('/width?w=' + width); }
    }, 100);
  </script>
</body></html>
"""


class ShortcutsWithTheBarHidden(unittest.TestCase):
    def test_menu_shortcuts_act_like_their_items_and_edit_keys_act_in_the_page(self):
        with Harness() as h:
            h.service.set_page("/", KEYS_PAGE)
            tray = h.tray()
            app, window = start(h)
            item = tray.wait_for_item(timeout=45)
            h.windowactivate(window)
            width = int(h.wait_for_request("/width", timeout=45).query["w"][0])

            def width_after(keys, expected):
                mark = h.service.mark()
                h.key(keys, window=window)
                seen = h.wait_for_request(lambda r: r.url_path == "/width", since=mark, timeout=30)
                self.assertAlmostEqual(expected, int(seen.query["w"][0]), delta=1, msg=keys)

            width_after("ctrl+plus", width / 1.1)
            width_after("ctrl+0", width)
            width_after("ctrl+minus", width * 1.1)
            width_after("ctrl+0", width)
            width_after("ctrl+plus", width / 1.1)
            width_after("ctrl+KP_0", width)
            # The unshifted and keypad keys that browsers zoom on, too.
            for keys, factor in (("ctrl+equal", 1 / 1.1), ("ctrl+KP_Add", 1 / 1.1), ("ctrl+KP_Subtract", 1.1)):
                width_after(keys, width * factor)
                width_after("ctrl+0", width)

            # Select all, copy, then paste behind the text: the field holds it twice.
            h.xdotool("mousemove", "--window", window, 300, 40)
            h.xdotool("click", "1")
            h.type_text("hello", window=window)
            h.wait_for_request(lambda r: r.url_path == "/value" and r.query.get("v") == ["hello"], timeout=30)
            for keys in ("ctrl+a", "ctrl+c", "End", "ctrl+v"):
                h.key(keys, window=window)
            h.wait_for_request(lambda r: r.url_path == "/value" and r.query.get("v") == ["hellohello"], timeout=30)

            mark = h.service.mark()
            h.key("ctrl+n", window=window)
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, since=mark, timeout=45)
            mark = h.service.mark()
            h.key("ctrl+r", window=window)
            h.wait_for_request(lambda r: r.url_path == "/" and r.header("sec-fetch-mode") == "no-cors",
                               since=mark, timeout=45)
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, since=mark, timeout=45)

            h.windowactivate(window)
            h.key("ctrl+w", window=window)
            wait_until(lambda: not window_shown(h), 10, "Control+W hiding the window")
            self.assertTrue(app.running(), app.stderr_text())

            # The tray's Open Brindal brings it back with the focus.
            item.click(item.find("Open Brindal"))
            wait_until(lambda: window_shown(h) and h.getactivewindow() == window, 10,
                       "Open Brindal showing and focusing the window")

            h.key("ctrl+q", window=window)
            app.wait_exit(0)
            self.assertEqual([], h.opened_urls())


class TakenShortcut(unittest.TestCase):
    def test_start_up_completes_with_one_line_when_another_client_holds_the_shortcut(self):
        grabber_path = os.path.join(build_dir(), "tests", "e2e", "key_grabber", "key_grabber")
        self.assertTrue(os.access(grabber_path, os.X_OK), f"{grabber_path} is not built")
        with Harness() as h:
            grabber = h.launch([grabber_path])
            grabber.wait_for_output("^grabbed$", stream="stdout")
            tray = h.tray()
            app, window = start(h)
            app.wait_for_output(TAKEN_LINE)
            tray.wait_for_item(timeout=45)
            self.assertEqual(1, len([line for line in app.stderr_text().splitlines()
                                     if line.startswith("[shortcut]")]))

            # The shortcut is the other client's: the window stays as it is.
            h.windowactivate(window)
            h.key("ctrl+shift+space")
            self.assertRaises(TimeoutError, wait_until, lambda: not window_shown(h), 1.5, "a hide")
            self.assertTrue(app.running(), app.stderr_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
