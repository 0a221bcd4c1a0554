#!/usr/bin/python3
"""Update checks end to end: the tray's "Check for updates…", the dialogs, the download,
"Restart now" replacing an AppImage, a window closed while an install asks for the administrator,
and a background offer waiting for the window."""

import base64
import json
import os
import shutil
import stat
import subprocess
import time
import unittest

from harness import HERE, REPO, SERVICE_HOSTS, Harness, build_dir, wait_until
from test_first_window import wait_for_screen

ELLIPSIS = "\u2026"
CHECK_ITEM = "Check for updates" + ELLIPSIS
FEED = "/download/latest.json"
ALREADY_CHECKING = "Checking for updates"
UP_TO_DATE = "Brindal is up to date"
TEST_KEY = os.path.join(REPO, "tests", "fixtures", "minisign-test.key")
APPIMAGE_KIND = b"\x02"
DEB_KIND = b"\x00"
# The smallest file that passes for a deb: the ar signature and a first member debian-binary.
DEB_PACKAGE = b"!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n"


LINK_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Brindal stand-in</title></head>
<body style="margin:0"><a href="https://example.org/x"
 style="position:fixed;inset:0;display:block;background:#ddd">another host</a>
<script>addEventListener("load", () => requestAnimationFrame(() => fetch("/shown")))</script></body></html>
"""


def test_key_program():
    """The program built to trust the test key (built here when ctest's fixture has not)."""
    path = os.path.join(build_dir(), "e2e-test-key", "brindal-desktop")
    if not os.access(path, os.X_OK):
        subprocess.run(["/bin/sh", os.path.join(HERE, "build_test_key_program.sh"), REPO, build_dir()],
                       check=True, stdout=subprocess.DEVNULL)
    return path


def write_preference(h, automatic):
    os.makedirs(h.app_config_dir, exist_ok=True)
    with open(os.path.join(h.app_config_dir, "updates.json"), "w") as f:
        f.write(json.dumps({"automatic": automatic}, separators=(",", ":")) + "\n")


def appimage_copy(h, program):
    """A copy of `program` marked as an AppImage installation."""
    return marked_copy(h, program, "Brindal.AppImage", APPIMAGE_KIND)


def marked_copy(h, program, name, kind):
    """A copy of `program` in its own folder, marked with the installation kind `kind`."""
    folder = os.path.join(h.root, "apps")
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, name)
    marker = os.path.join(folder, "bundle_type")
    with open(marker, "wb") as f:
        f.write(kind)
    subprocess.run(["objcopy", f"--update-section=.bundle_type={marker}", program, copy], check=True)
    os.chmod(copy, 0o755)
    return copy


def signed(h, name, data):
    """Base64 of the minisign signature of `data` with the test key."""
    path = os.path.join(h.root, name)
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run(["minisign", "-S", "-s", TEST_KEY, "-m", path, "-x", path + ".minisig"], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def publish(h, version, data, notes=None, suffix="AppImage"):
    url_path = f"/download/Brindal-{version}.{suffix}"
    h.service.set_file(url_path, data)
    release = {"version": version,
               "platforms": {"linux-x86_64": {"url": "https://brindal.ai" + url_path,
                                              "signature": signed(h, f"update-{version}", data)}}}
    if notes is not None:
        release["notes"] = notes
    h.service.set_json(FEED, release)


def feed_asked(h, since):
    return h.wait_for_request(lambda r: r.url_path == FEED, since=since, timeout=40)


def answer(h, title, key, timeout=20):
    """Waits for the dialog titled `title` and answers it with `key` (Return: the ok button)."""
    dialog = h.wait_for_window(title, timeout=timeout)
    h.key(key, window=dialog)
    wait_until(lambda: not h.search_windows(f"^{title}$"), 10, f"the dialog {title!r} closing")
    return dialog


def tray_texts(item):
    return [entry.text for entry in item.menu_items()]


class InteractiveCheckFromTheTray(unittest.TestCase):
    def test_up_to_date_then_an_offer_downloaded_installed_and_relaunched(self):
        program = test_key_program()
        with Harness() as h:
            write_preference(h, False)
            appimage = appimage_copy(h, program)
            h.service.set_route(FEED, status=204)
            tray = h.tray()
            app = h.launch([appimage], env={"APPIMAGE": appimage}, name="brindal-desktop")
            h.wait_for_window("Brindal", timeout=30)
            item = tray.wait_for_item(timeout=45)
            wait_until(lambda: CHECK_ITEM in tray_texts(item), 10, "the tray's update item")
            # The background check comes 20 s after start; while it runs, the
            # menu's check only says so, and is asked again once that is closed.
            feed_asked(h, since=0)
            while True:
                mark = h.service.mark()
                item.click(item.find(CHECK_ITEM))
                dialog = wait_until(lambda: h.search_windows(f"^({ALREADY_CHECKING}|{UP_TO_DATE})$"), 20,
                                    "the answer to the menu's check")[0]
                if h.window_name(dialog) == UP_TO_DATE:
                    break
                answer(h, ALREADY_CHECKING, "Return")
            feed_asked(h, since=mark)
            answer(h, UP_TO_DATE, "Return")

            relaunched = os.path.join(h.root, "relaunched")
            new_program = f"#!/bin/sh\necho \"$0 $*\" > {relaunched}\n".encode()
            publish(h, "0.3.0", new_program, notes="  Faster start\nand fixes\n")
            item.click(item.find(CHECK_ITEM))
            offer = h.wait_for_window("Brindal 0.3.0 is available", timeout=20)
            h.screenshot("offer")
            h.key("Return", window=offer)

            wait_until(lambda: "Restart to update to 0.3.0" in tray_texts(item), 20,
                       f"the tray item relabelled; it reads {tray_texts(item)}")
            download = h.wait_for_request(lambda r: r.url_path == "/download/Brindal-0.3.0.AppImage")
            self.assertEqual("application/octet-stream", download.header("Accept"))
            answer(h, "Brindal 0.3.0 is ready", "Return")

            app.wait_exit(0, timeout=30)
            wait_until(lambda: os.path.exists(relaunched), 15, "the new program being started")
            with open(appimage, "rb") as f:
                self.assertEqual(new_program, f.read())
            with open(relaunched) as f:
                self.assertEqual(appimage, f.read().strip())
            self.assertNotRegex(app.stderr_text(), r"\[updates\]")
            self.assertEqual([], [p for p in os.listdir(os.path.dirname(appimage))
                                  if p not in ("Brindal.AppImage", "bundle_type")])


def fake_dpkg(h, installed, script):
    """A dpkg on PATH that, like the real one, renames a new file over `installed`."""
    path = os.path.join(h.stubs.bin, "dpkg")
    with open(path, "w") as f:
        f.write(f"""#!/bin/sh
echo "$*" >> {h.root}/dpkg-calls
printf '%s' '{script}' > {installed}.dpkg-new
chmod 755 {installed}.dpkg-new
mv {installed}.dpkg-new {installed}
""")
    os.chmod(path, 0o755)


def restart_into_package(h, script, args=(), chmod=None):
    """Runs a deb copy of the test-key program with automatic updates on, whose update's dpkg puts
    `script` in its place (and gives it the mode `chmod`), and answers "Restart now"; (program, path)."""
    write_preference(h, True)
    installed = marked_copy(h, test_key_program(), "brindal-desktop", DEB_KIND)
    fake_dpkg(h, installed, script)
    if chmod:
        with open(os.path.join(h.stubs.bin, "dpkg"), "a") as f:
            f.write(f"chmod {chmod} {installed}\n")
    h.stubs.configure("pkexec", run=True)
    publish(h, "0.3.0", DEB_PACKAGE, suffix="deb")
    app = h.launch([installed, *args], name="brindal-desktop")
    h.wait_for_window("Brindal", timeout=30)
    # Automatic updates: the background check downloads at once and asks to restart.
    answer(h, "Brindal 0.3.0 is ready", "Return", timeout=60)
    return app, installed


class PackageInstallThenRestart(unittest.TestCase):
    def test_restart_now_runs_the_executable_the_package_tool_put_in_place(self):
        with Harness() as h:
            relaunched = os.path.join(h.root, "relaunched")
            app, installed = restart_into_package(h, f'#!/bin/sh\necho "$0 $*" > {relaunched}\n', ["--from-test"])

            app.wait_exit(0, timeout=30)
            wait_until(lambda: os.path.exists(relaunched), 15,
                       f"the new program being started; stderr: {app.stderr_text()}")
            with open(relaunched) as f:
                self.assertEqual(f"{installed} --from-test", f.read().strip())
            with open(os.path.join(h.root, "dpkg-calls")) as f:
                self.assertRegex(f.read(), r"^-i \S+/package\.deb$")
            self.assertNotRegex(app.stderr_text(), r"\[updates\]")

    def test_the_relaunched_copy_hands_the_browser_the_users_environment(self):
        painting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"
        with Harness(hosts=SERVICE_HOSTS + ("example.org",)) as h:
            relaunch_env = os.path.join(h.root, "relaunch-env")
            h.service.set_page("/", LINK_PAGE)
            app, _ = restart_into_package(h, f'#!/bin/sh\nenv > {relaunch_env}\nexec {test_key_program()} "$@"\n')
            h.service.set_route(FEED, status=204)
            app.wait_exit(0, timeout=30)

            wait_until(lambda: os.path.exists(relaunch_env), 15, "the new program being started")
            mark = h.service.mark()
            h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=45, since=mark)
            window = h.wait_for_window("Brindal", timeout=30)
            h.wait_for_request("/shown", timeout=30, since=mark)
            h.xdotool("mousemove", "--window", window, 300, 200)
            h.xdotool("click", "1")
            call = h.stubs.wait_for_call("xdg-open", timeout=30)
            self.assertEqual("https://example.org/x", call["argv"][1])
            self.assertNotIn(painting, call["env"])
            with open(relaunch_env) as f:
                self.assertNotIn(painting + "=", f.read())

    def test_a_relaunch_that_fails_is_reported(self):
        with Harness() as h:
            # A package that leaves a file that cannot be run where the program was.
            app, _ = restart_into_package(h, "not a program", chmod="644")

            app.wait_exit(0, timeout=30)
            self.assertRegex(app.stderr_text(), r"(?m)^\[updates\] restart failed: Permission denied \(os error 13\)$")


def held_pkexec(h):
    """A pkexec on PATH that, like an open password prompt, waits; it refuses once the
    file it returns exists. Returns (asked, refuse): the file it writes when called, that one."""
    asked, refuse = os.path.join(h.root, "pkexec-asked"), os.path.join(h.root, "pkexec-refuse")
    path = os.path.join(h.stubs.bin, "pkexec")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\ntouch {asked}\nwhile [ ! -e {refuse} ]; do sleep 0.1; done\nexit 126\n")
    os.chmod(path, 0o755)
    return asked, refuse


class CloseDuringARefusedInstall(unittest.TestCase):
    def test_the_window_closed_while_the_prompt_asks_comes_back_from_the_tray(self):
        with Harness() as h:
            write_preference(h, True)
            installed = marked_copy(h, test_key_program(), "brindal-desktop", DEB_KIND)
            asked, refuse = held_pkexec(h)
            for name in ("zenity", "kdialog", "sudo"):
                h.stubs.configure(name, exit_code=1)
            publish(h, "0.3.0", DEB_PACKAGE, suffix="deb")
            tray = h.tray()
            app = h.launch([installed], name="brindal-desktop")
            window = h.wait_for_window("Brindal", timeout=30)
            item = tray.wait_for_item(timeout=45)
            answer(h, "Brindal 0.3.0 is ready", "Return", timeout=60)  # "Restart now"
            wait_until(lambda: os.path.exists(asked), 30, "the administrator prompt")

            h.windowactivate(window)
            h.key("alt+F4")
            wait_until(lambda: not h.search_windows("^Brindal$"), 10, "the close hiding the window")
            self.assertIn(window, h.search_windows("^Brindal$", visible=False), "the window was destroyed")

            with open(refuse, "w"):
                pass
            answer(h, "The update could not be installed", "Return", timeout=30)
            self.assertRegex(app.stderr_text(), r"(?m)^\[updates\] install failed: Failed to install package$")

            item.click(item.find("Open Brindal"))
            self.assertEqual(window, h.wait_for_window("Brindal", timeout=20))
            self.assertTrue(app.running(), app.stderr_text())


class BackgroundOfferWaitsForTheWindow(unittest.TestCase):
    def test_hidden_window_defers_the_offer_until_it_is_shown(self):
        with Harness() as h:
            write_preference(h, False)
            h.service.set_json(FEED, {"version": "0.3.0", "url": "https://brindal.ai/download/x",
                                      "signature": "c2ln"})
            app = h.launch_program()
            window = h.wait_for_window("Brindal", timeout=30)
            h.windowactivate(window)
            h.key("alt+F4")
            wait_until(lambda: not h.search_windows("^Brindal$"), 10, "closing hiding the window")

            feed_asked(h, since=0)
            time.sleep(2)
            self.assertEqual([], h.search_windows("is available$"))

            # A second launch shows the window ("Open Brindal" in the tray has no action).
            mark = h.service.mark()
            h.launch_program().wait_exit(0, timeout=20)
            feed_asked(h, since=mark)  # a fresh check, not a kept offer
            # This build's installation kind is unknown: the offer points to the download page.
            answer(h, "Brindal 0.3.0 is available", "Escape")
            self.assertTrue(app.running(), app.stderr_text())
            self.assertNotRegex(app.stderr_text(), r"\[updates\]")


class PreferenceFileThatIsAFifo(unittest.TestCase):
    def test_start_up_goes_on_and_the_preference_reads_as_on(self):
        with Harness() as h:
            os.makedirs(h.app_config_dir, exist_ok=True)
            fifo = os.path.join(h.app_config_dir, "updates.json")
            os.mkfifo(fifo)
            tray = h.tray()
            app = h.launch_program()
            h.wait_for_window("Brindal", timeout=30)
            item = tray.wait_for_item(timeout=45)
            automatic = wait_until(lambda: item.find("Install updates automatically"), 10, "the check item")
            self.assertEqual(1, automatic.toggle_state)
            self.assertTrue(app.running(), app.stderr_text())
            self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))


class MistypedProxyValue(unittest.TestCase):
    def test_no_process_of_the_program_quotes_it(self):
        # The "@" typed as "2": nothing parses it, so no piece of it may be printed.
        value = "http://bob:hunter2secret2proxy.example:3128"
        with Harness() as h:
            app = h.launch_program(env={"https_proxy": value, "http_proxy": value, "all_proxy": value})
            window = h.wait_for_window("Brindal", timeout=30)
            wait_until(lambda: "[updates] check failed" in app.stderr_text(), 40, "the check's failure")
            # The page fails as it did with the mistyped value: no silent way round the proxy.
            wait_for_screen(h, window, "offline", 60)
            self.assertEqual([], [r for r in h.service.requests if r.is_navigation])
            stderr = app.stderr_text()
            self.assertIn("the https_proxy setting does not parse", stderr)
            for piece in ("hunter2", "secret2proxy", "bob:"):
                self.assertNotIn(piece, stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
