#!/usr/bin/python3
"""Downloads, end to end: the user chooses where each one goes, and no page removes a file."""

import json
import os
import time
import unittest

from harness import HERE, Harness, wait_until

CHOOSER = "Save File"


def is_replace_question(text, name="report.pdf"):
    """The chooser's own question before it replaces `name`."""
    return f"\u201c{name}\u201d already exists" in text
MINE = b"the user's own report\n"
SERVED = b"notes from the service\n" * 64

# Runs the steps of each new command the test sets: a scripted click on a
# link (with a download attribute when a name is given) to an address or
# to bytes the page makes, the same click every so many milliseconds (none
# with 0) with a reload of the page after `reload` ms, or a navigation.
# The whole page is a link for a real click.
PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in downloads</title></head>
<body style="margin:0;background:#1f6f5c">
<a href="/files/notes.bin" download="clicked.bin" style="position:fixed;inset:0"></a>
<script>
  let done = 0, loop = null, reload = null;
  function download(step) {
    const a = document.createElement('a');
    a.href = step.blob !== undefined ? URL.createObjectURL(new Blob([step.blob])) : step.href;
    if (step.name !== undefined) a.download = step.name;
    document.body.appendChild(a);
    a.click();
  }
  async function poll() {
    try {
      const command = await (await fetch('/command')).json();
      if (command.id > done) {
        done = command.id;
        for (const step of command.steps) {
          if (step.go) { location.href = step.go; continue; }
          if (step.every === undefined) { download(step); continue; }
          clearInterval(loop);
          clearTimeout(reload);
          if (step.every) loop = setInterval(() => download(step), step.every);
          if (step.reload) reload = setTimeout(() => location.reload(), step.reload);
        }
      }
    } catch (error) {}
    setTimeout(poll, 100);
  }
  poll();
</script>
</body></html>
"""


class Session:
    """The program on the download page, with its dialogs readable over AT-SPI."""

    def __init__(self, test, h, env=None):
        self.test, self.h, self.commands = test, h, 0
        h.service.set_page("/", PAGE)
        h.service.set_json("/command", {"id": 0, "steps": []})
        h.service.set_file("/files/notes.bin", SERVED)
        self.app = h.launch_program(env={"NO_AT_BRIDGE": None, "GTK_USE_PORTAL": "0", **(env or {})})
        self.window = h.wait_for_window("Brindal", timeout=30)
        h.wait_for_request(lambda r: r.url_path == "/command", timeout=45)

    def run(self, *steps):
        self.commands += 1
        self.h.service.set_json("/command", {"id": self.commands, "steps": list(steps)})

    def click(self):
        """A real click on the page: its link downloads clicked.bin."""
        self.h.xdotool("mousemove", "--window", self.window, 200, 200)
        self.h.xdotool("click", "1")

    def atspi(self, *args):
        result = self.h.run(["/usr/bin/python3", os.path.join(HERE, "atspi_dialogs.py"), str(self.app.pid),
                             *args], env={"NO_AT_BRIDGE": None}, timeout=30)
        if result.returncode != 0:
            raise AssertionError(f"atspi_dialogs.py {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def texts(self):
        return json.loads(self.atspi("texts"))

    def wait_for_chooser(self, name):
        """The save dialog, offering `name`; its window id."""
        chooser = self.h.wait_for_window(CHOOSER, timeout=30)
        wait_until(lambda: [CHOOSER, "text", name] in self.texts(), 15,
                   f"the dialog offering {name!r}; it shows {self.texts()}")
        return chooser

    def wait_for_question(self, name="report.pdf"):
        wait_until(lambda: any(is_replace_question(text, name) for _, _, text in self.texts()), 15,
                   f"the question whether to replace; shown: {self.texts()}")

    def wait_closed(self):
        wait_until(lambda: not self.h.search_windows(f"^{CHOOSER}$"), 15, "the dialog closed")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def start_accessibility_bus(h):
    h.launch(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"])


class Downloads(unittest.TestCase):
    def test_the_user_s_file_survives_and_only_a_confirmed_choice_replaces_it(self):
        with Harness() as h:
            start_accessibility_bus(h)
            report = os.path.join(h.home, "report.pdf")
            write(report, MINE)
            s = Session(self, h)
            before = sorted(os.listdir(h.home))

            # A page's scripted download with a name that would climb out of
            # the folder: the dialog opens at home with the plain name.
            s.run({"href": "/files/notes.bin", "name": "../../report.pdf"})
            chooser = s.wait_for_chooser("report.pdf")
            self.assertEqual(MINE, read(report))
            # Taking the name asks first; declining that and cancelling writes nothing.
            h.key("Return", window=chooser)
            s.wait_for_question()
            self.assertEqual(MINE, read(report))
            s.atspi("press", "Cancel")
            wait_until(lambda: not any(is_replace_question(text) for _, _, text in s.texts()), 15,
                       "the question answered")
            h.key("Escape", window=chooser)
            s.wait_closed()

            # A name of the user's choosing is written (asked for by a click:
            # after a cancel, the page's own downloads wait for one).
            s.click()
            chooser = s.wait_for_chooser("clicked.bin")
            h.key("ctrl+a", window=chooser)
            h.type_text("saved.bin", window=chooser)
            h.key("Return", window=chooser)
            saved = os.path.join(h.home, "saved.bin")
            wait_until(lambda: os.path.exists(saved) and read(saved) == SERVED, 30, "saved.bin written")

            # Replacing after the dialog's own question.
            s.run({"href": "/files/notes.bin", "name": "report.pdf"})
            chooser = s.wait_for_chooser("report.pdf")
            h.key("Return", window=chooser)
            s.wait_for_question()
            s.atspi("press", "Replace")
            wait_until(lambda: read(report) == SERVED, 30, "report.pdf replaced")

            # Nothing else was left behind: no partial files, nothing from the cancel.
            self.assertEqual(sorted(before + ["saved.bin"]), sorted(os.listdir(h.home)))
            self.assertNotRegex(s.app.stderr_text(), r"\[download\]")

    def test_a_link_that_points_nowhere_is_replaced_once_the_user_agrees(self):
        with Harness() as h:
            start_accessibility_bus(h)
            link = os.path.join(h.home, "link.pdf")
            nowhere = os.path.join(h.root, "nowhere")
            os.symlink(nowhere, link)
            s = Session(self, h)
            before = sorted(os.listdir(h.home))
            s.run({"href": "/files/notes.bin", "name": "link.pdf"})
            chooser = s.wait_for_chooser("link.pdf")
            h.key("Return", window=chooser)
            s.wait_for_question("link.pdf")
            s.atspi("press", "Replace")
            wait_until(lambda: not os.path.islink(link) and os.path.isfile(link) and read(link) == SERVED, 30,
                       f"link.pdf replaced by the download; stderr: {s.app.stderr_text()}")
            # The link itself was replaced: nothing was written where it pointed.
            self.assertFalse(os.path.lexists(nowhere))
            self.assertEqual(before, sorted(os.listdir(h.home)))
            self.assertNotRegex(s.app.stderr_text(), r"\[download\]")

    def test_a_failed_download_leaves_the_file_it_was_to_replace(self):
        with Harness() as h:
            start_accessibility_bus(h)
            report = os.path.join(h.home, "report.pdf")
            write(report, MINE)
            s = Session(self, h)
            before = sorted(os.listdir(h.home))
            # The body stops part way (past what WebKit sniffs before it answers),
            # until the test lets the connection go.
            h.service.set_file("/files/broken.bin", SERVED, cut_after=1024)
            s.run({"href": "/files/broken.bin", "name": "report.pdf"})
            chooser = s.wait_for_chooser("report.pdf")
            h.key("Return", window=chooser)
            s.wait_for_question()
            s.atspi("press", "Replace")
            s.wait_closed()
            h.service.release()
            s.app.wait_for_output(r"^\[download\] failed: ")
            self.assertEqual(MINE, read(report))
            wait_until(lambda: sorted(os.listdir(h.home)) == before, 15,
                       f"home as it was; it holds {sorted(os.listdir(h.home))}")

            # Quitting while a download is being written leaves nothing of it.
            s.run({"href": "/files/broken.bin", "name": "other.bin"})
            chooser = s.wait_for_chooser("other.bin")
            h.key("Return", window=chooser)

            def written_so_far():
                new = [os.path.join(h.home, n) for n in os.listdir(h.home) if n not in before]
                return any(os.path.isfile(path) and read(path) == SERVED[:1024] for path in new)

            wait_until(written_so_far, 15, "the first part of the download written")
            h.key("ctrl+q", window=s.window)
            s.app.wait_exit(0)
            self.assertEqual(before, sorted(os.listdir(h.home)))

    def test_the_download_folder_responses_it_cannot_show_and_one_dialog_at_a_time(self):
        with Harness() as h:
            start_accessibility_bus(h)
            write(os.path.join(h.config_home, "user-dirs.dirs"), b'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
            downloads = os.path.join(h.home, "Downloads")
            write(os.path.join(downloads, "report.pdf"), MINE)
            s = Session(self, h)
            h.service.set_file("/files/table.csv", SERVED, filename=".table.csv", content_type="text/csv")
            h.service.set_file("/files/plain.bin", SERVED)

            # A plain link to a file the view cannot show, and two more
            # downloads while its dialog is open: those are refused.
            s.run({"go": "/files/plain.bin"})
            chooser = s.wait_for_chooser("plain.bin")
            for count, name in enumerate(("one.bin", "two.bin"), 1):
                s.run({"href": "/files/notes.bin", "name": name})
                wait_until(lambda: s.app.stderr_text().count("[download] refused: ") == count, 30,
                           f"{count} downloads refused")
            self.assertEqual(1, len(h.search_windows(f"^{CHOOSER}$")))
            h.key("Return", window=chooser)
            wait_until(lambda: os.path.exists(os.path.join(downloads, "plain.bin")), 30,
                       "plain.bin written in the download folder")

            # Attachments that come with an error or no content at all are
            # nothing: no dialog, so the next download's is not refused.
            for path, status in (("/files/missing.bin", 404), ("/files/none.bin", 204)):
                h.service.set_route(path, b"" if status == 204 else b"<h1>not here</h1>", status, "text/html",
                                    headers={"Content-Disposition": 'attachment; filename="error.bin"'})
                mark = h.service.mark()
                s.run({"go": path})
                h.wait_for_request(path, timeout=30, since=mark)

            # An attachment the view could show is saved too, under a name that is not hidden.
            s.run({"go": "/files/table.csv"})
            chooser = s.wait_for_chooser("table.csv")
            h.key("Return", window=chooser)
            table = os.path.join(downloads, "table.csv")
            wait_until(lambda: os.path.exists(table) and read(table) == SERVED, 30, "table.csv written")

            # Bytes the page made itself.
            s.run({"blob": "made by the page", "name": "made.txt"})
            chooser = s.wait_for_chooser("made.txt")
            h.key("Return", window=chooser)
            made = os.path.join(downloads, "made.txt")
            wait_until(lambda: os.path.exists(made) and read(made) == b"made by the page", 30, "made.txt written")

            self.assertEqual(MINE, read(os.path.join(downloads, "report.pdf")))
            self.assertEqual(["made.txt", "plain.bin", "report.pdf", "table.csv"], sorted(os.listdir(downloads)))
            self.assertEqual([], h.opened_urls())
            self.assertEqual(2, s.app.stderr_text().count("[download] refused: "), s.app.stderr_text())


    def test_after_a_cancel_only_a_click_or_a_page_the_program_loads_brings_a_save_dialog_again(self):
        with Harness() as h:
            start_accessibility_bus(h)
            s = Session(self, h)
            refused = "[download] refused: the page started it without a click after a cancelled save"
            s.run({"href": "/files/notes.bin", "name": "loop.bin", "every": 300, "reload": 2000})
            chooser = s.wait_for_chooser("loop.bin")
            h.key("Escape", window=chooser)
            s.wait_closed()
            # The loop goes on, refused, and no dialog comes back, also
            # when the page loads itself again.
            mark = s.h.service.mark()
            for _ in range(40):
                self.assertEqual([], h.search_windows(f"^{CHOOSER}$"), s.app.stderr_text())
                time.sleep(0.2)
            self.assertGreaterEqual(s.app.stderr_text().count(refused), 5, s.app.stderr_text())
            self.assertGreaterEqual(len([r for r in h.service.requests[mark:]
                                         if r.url_path == "/" and r.is_navigation]), 2)

            # The window takes its keys: reloading shows the page again, and its loop asks again.
            mark = s.h.service.mark()
            h.key("ctrl+r", window=s.window)
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30, since=mark)
            chooser = s.wait_for_chooser("loop.bin")
            h.key("Escape", window=chooser)
            s.wait_closed()

            # A click on a download in the page still asks.
            s.run({"every": 0})
            mark = s.h.service.mark()
            h.wait_for_request(lambda r: r.url_path == "/command", timeout=30, since=mark)
            s.click()
            chooser = s.wait_for_chooser("clicked.bin")
            h.key("Escape", window=chooser)
            s.wait_closed()
            self.assertEqual([], [n for n in os.listdir(h.home) if n.endswith(".bin")])

if __name__ == "__main__":
    unittest.main(verbosity=2)
