#!/usr/bin/python3
"""Undo and Redo in the page's text fields, and F11 in a page's full screen, with the menu bar hidden."""

import unittest

from harness import Harness, wait_until

# Reports the field's text after every edit and the page's full-screen state when it changes.
PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in keys</title></head>
<body style="margin:0">
  <textarea id="field" style="position:fixed;left:0;top:0;width:600px;height:120px;font:24px sans-serif"></textarea>
  <textarea id="own" style="position:fixed;left:0;top:500px;width:600px;height:120px;font:24px sans-serif"></textarea>
  <div id="video" style="position:fixed;left:0;top:200px;width:600px;height:200px;background:#1f6f5c"
       onclick="this.requestFullscreen()"></div>
  <script>
    const field = document.getElementById('field');
    field.addEventListener('input', () => fetch('/value?v=' + encodeURIComponent(field.value)));
    // A field with an undo of its own: the page keeps Control+Z.
    const own = document.getElementById('own');
    own.addEventListener('input', () => fetch('/own?v=' + encodeURIComponent(own.value)));
    own.addEventListener('keydown', event => {
      if (event.ctrlKey && event.key === 'z') { event.preventDefault(); fetch('/own-undo'); }
    });
    document.addEventListener('fullscreenchange',
                              () => fetch('/fullscreen?on=' + (document.fullscreenElement ? 1 : 0)));
  </script>
</body></html>
"""


def is_fullscreen(h, window):
    return "_NET_WM_STATE_FULLSCREEN" in h.run(["xprop", "-id", str(window), "_NET_WM_STATE"]).stdout


class EditingKeys(unittest.TestCase):
    def test_undo_and_redo_keys_edit_the_page_s_text_field(self):
        with Harness() as h:
            h.service.set_page("/", PAGE)
            app = h.launch_program()
            window = h.wait_for_window("Brindal", timeout=30)
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=45)
            h.windowactivate(window)
            h.xdotool("mousemove", "--window", window, 300, 60)
            h.xdotool("click", "1")

            def value_after(action, expected):
                mark = h.service.mark()
                action()
                h.wait_for_request(lambda r: r.url_path == "/value" and r.query.get("v") == [expected],
                                   since=mark, timeout=30)

            value_after(lambda: h.type_text("first second", window=window), "first second")
            for undo, redo in (("ctrl+z", "ctrl+y"), ("ctrl+z", "ctrl+shift+z")):
                with self.subTest(redo):
                    value_after(lambda: h.key(undo, window=window), "")
                    value_after(lambda: h.key(redo, window=window), "first second")

            # A paste is undone on its own; select all, copy and paste still work.
            for keys in ("ctrl+a", "ctrl+c", "End"):
                h.key(keys, window=window)
            value_after(lambda: h.key("ctrl+v", window=window), "first secondfirst second")
            value_after(lambda: h.key("ctrl+z", window=window), "first second")

            # A page that takes Control+Z itself keeps it: the text stays.
            h.xdotool("mousemove", "--window", window, 300, 560)
            h.xdotool("click", "1")
            h.type_text("kept", window=window)
            h.wait_for_request(lambda r: r.url_path == "/own" and r.query.get("v") == ["kept"], timeout=30)
            mark = h.service.mark()
            h.key("ctrl+z", window=window)
            h.wait_for_request("/own-undo", since=mark, timeout=30)
            h.type_text("!", window=window)
            h.wait_for_request(lambda r: r.url_path == "/own" and r.query.get("v") == ["kept!"], since=mark,
                               timeout=30)
            self.assertTrue(app.running(), app.stderr_text())

    def test_f11_leaves_a_page_s_full_screen(self):
        with Harness() as h:
            h.service.set_page("/", PAGE)
            h.launch_program()
            window = h.wait_for_window("Brindal", timeout=30)
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=45)
            h.windowactivate(window)
            mark = h.service.mark()
            # A real click: a page may ask for full screen only in answer to the user.
            h.xdotool("mousemove", "--window", window, 300, 300)
            h.xdotool("click", "1")
            h.wait_for_request(lambda r: r.url_path == "/fullscreen" and r.query.get("on") == ["1"],
                               since=mark, timeout=30)
            wait_until(lambda: is_fullscreen(h, window), 15, "the page's full screen")
            mark = h.service.mark()
            h.key("F11", window=window)
            h.wait_for_request(lambda r: r.url_path == "/fullscreen" and r.query.get("on") == ["0"],
                               since=mark, timeout=30)
            wait_until(lambda: not is_fullscreen(h, window), 15, "the window out of full screen")


if __name__ == "__main__":
    unittest.main(verbosity=2)
