#!/usr/bin/python3
"""Update dialogs nobody asked for leave the keyboard to the window the user types in, and
"Later" on a deb copy installs the waiting update at the user's Quit (not at a session's end)."""

import re
import signal
import unittest

from harness import Harness, wait_until
from test_updates import (DEB_KIND, DEB_PACKAGE, FEED, answer, marked_copy, publish, test_key_program,
                          write_preference)

QUIT_ITEM = "Quit Brindal"
READY = "Brindal 0.3.0 is ready"

# A page whose one text field reports every change to the service.
TYPING_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Brindal stand-in</title></head>
<body style="margin:0"><textarea id="t" autofocus style="position:fixed;inset:0;font-size:32px"></textarea>
<script>
const t = document.getElementById("t");
t.addEventListener("input", () => fetch("/typed?v=" + encodeURIComponent(t.value)));
</script></body></html>
"""


def typed(h, text):
    """Waits until the page has reported `text` as the field's whole content."""
    return h.wait_for_request(lambda r: r.url_path == "/typed" and r.query.get("v") == [text], timeout=30)


class BackgroundDialogsLeaveTheKeyboard(unittest.TestCase):
    def assert_typing_goes_on(self, h, window, dialog_title, before, after):
        dialog = h.wait_for_window(dialog_title, timeout=60)
        self.assertEqual(window, h.getactivewindow(), "the dialog took the focus")
        h.xdotool("type", "--delay", "20", after)
        h.xdotool("key", "Return")
        typed(h, before + after + "\n")
        self.assertEqual(window, h.getactivewindow())
        self.assertIn(dialog, h.search_windows(f"^{re.escape(dialog_title)}$"), "Return answered the dialog")
        return dialog

    def test_the_offer_appears_while_typing_goes_on_in_the_page(self):
        with Harness() as h:
            write_preference(h, False)
            h.service.set_page("/", TYPING_PAGE)
            h.service.set_json(FEED, {"version": "0.3.0", "url": "https://brindal.ai/download/x",
                                      "signature": "c2ln"})
            app = h.launch_program()
            window = h.wait_for_window("Brindal", timeout=30)
            h.windowactivate(window)
            h.xdotool("type", "--delay", "20", "hello")
            typed(h, "hello")

            # This build's kind is unknown: the background offer points to the download page.
            self.assert_typing_goes_on(h, window, "Brindal 0.3.0 is available", "hello", " there")
            self.assertEqual([], h.stubs.calls("xdg-open"))
            self.assertTrue(app.running(), app.stderr_text())


def deb_copy_with_a_ready_update(h, test):
    """A deb copy of the test-key program with automatic updates on, whose background check
    has downloaded 0.3.0 and shows its ready prompt beside the page being typed in."""
    write_preference(h, True)
    h.service.set_page("/", TYPING_PAGE)
    installed = marked_copy(h, test_key_program(), "brindal-desktop", DEB_KIND)
    publish(h, "0.3.0", DEB_PACKAGE, suffix="deb")
    tray = h.tray()
    app = h.launch([installed], name="brindal-desktop")
    window = h.wait_for_window("Brindal", timeout=30)
    h.windowactivate(window)
    h.xdotool("type", "--delay", "20", "draft")
    typed(h, "draft")
    test.assert_typing_goes_on(h, window, READY, "draft", " message")
    return app, tray


def quit_from_tray(tray):
    item = tray.wait_for_item(lambda i: i.find(QUIT_ITEM), timeout=30)
    item.click(item.find(QUIT_ITEM))


class LaterInstallsAtQuit(unittest.TestCase):
    assert_typing_goes_on = BackgroundDialogsLeaveTheKeyboard.assert_typing_goes_on

    def test_quit_installs_the_waiting_deb_through_the_package_tool_without_a_relaunch(self):
        with Harness() as h:
            app, tray = deb_copy_with_a_ready_update(h, self)
            answer(h, READY, "Escape")  # "Later"
            self.assertEqual([], h.stubs.calls("pkexec"))

            quit_from_tray(tray)
            call = h.stubs.wait_for_call("pkexec", timeout=30)
            self.assertEqual(["dpkg", "-i"], call["argv"][1:3])
            self.assertEqual([len(DEB_PACKAGE)], [f["size"] for f in call["files"]])
            app.wait_exit(0, timeout=60)
            self.assertNotRegex(app.stderr_text(), r"\[updates\]")
            self.assertEqual([], h.search_windows("^Brindal$"))

    def test_a_refused_install_still_quits_with_0(self):
        with Harness() as h:
            for name in ("pkexec", "zenity", "kdialog", "sudo"):
                h.stubs.configure(name, exit_code=1)
            app, tray = deb_copy_with_a_ready_update(h, self)
            answer(h, READY, "Escape")

            quit_from_tray(tray)
            app.wait_exit(0, timeout=60)
            self.assertRegex(app.stderr_text(), r"(?m)^\[updates\] install failed: Failed to install package$")
            self.assertEqual(1, len(h.stubs.calls("pkexec")))

    def test_the_end_of_the_session_leaves_the_update_waiting(self):
        with Harness() as h:
            app, _ = deb_copy_with_a_ready_update(h, self)
            answer(h, READY, "Escape")

            app.signal(signal.SIGTERM)
            app.wait_exit(0, timeout=30)
            for name in ("pkexec", "zenity", "kdialog", "sudo"):
                self.assertEqual([], h.stubs.calls(name), name)
            self.assertNotRegex(app.stderr_text(), r"\[updates\]")


if __name__ == "__main__":
    unittest.main(verbosity=2)
