#!/usr/bin/python3
"""The .deb and the .rpm installed for real (dpkg and rpm writing into overlays over
/usr and /var): the launcher finds the desktop entry and icons, the installed program
knows its installation kind, and "Update" then "Restart now" installs the newer package
through the privileged package command and restarts into the new version."""

import base64
import glob
import json
import os
import re
import subprocess
import unittest

from harness import HERE, REPO, Harness, build_dir, wait_until

APP_ID = "com.pellatov.brindal"
PROGRAM = "/usr/bin/brindal-desktop"
CHECK_ITEM = "Check for updates\u2026"
FEED = "/download/latest.json"
TEST_KEY = os.path.join(REPO, "tests", "fixtures", "minisign-test.key")

# What a launcher asks: the entry by its id, the icon by its name, in the
# system data directories.
LAUNCHER_LOOKUP = r"""
import json, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gio, Gtk
entry = Gio.DesktopAppInfo.new("%s.desktop")
theme = Gtk.IconTheme.get_default()
icons = {size: (theme.lookup_icon(entry.get_string("Icon"), size, 0) or None) for size in (32, 128, 256)}
print(json.dumps({"executable": entry.get_executable(), "name": entry.get_name(),
                  "commandline": entry.get_commandline(),
                  "wm_class": entry.get_startup_wm_class(),
                  "categories": entry.get_categories(),
                  "icons": {s: i.get_filename() if i else None for s, i in icons.items()}}))
""" % APP_ID


def package(kind, which):
    """The built test package: kind "deb" or "rpm", which "old" or "new"."""
    found = glob.glob(os.path.join(build_dir(), "e2e-packages", which, f"*.{kind}"))
    if len(found) != 1:
        subprocess.run(["/bin/sh", os.path.join(HERE, "build_test_packages.sh"), REPO, build_dir()],
                       check=True, stdout=subprocess.DEVNULL)
        found = glob.glob(os.path.join(build_dir(), "e2e-packages", which, f"*.{kind}"))
    return found[0]


def check(h, argv, **kwargs):
    result = h.run(argv, timeout=120, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def signed(h, path):
    subprocess.run(["minisign", "-S", "-s", TEST_KEY, "-m", path, "-x", path + ".minisig"], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def publish_only_for(h, kind, version, path):
    """A feed whose one entry is for installations of `kind`: any other kind finds nothing."""
    url_path = "/download/" + os.path.basename(path)
    with open(path, "rb") as f:
        h.service.set_file(url_path, f.read())
    h.service.set_json(FEED, {"version": version, "platforms": {
        f"linux-x86_64-{kind}": {"url": "https://brindal.ai" + url_path, "signature": signed(h, path)}}})


def answer(h, title):
    dialog = h.wait_for_window(title, timeout=30)
    h.key("Return", window=dialog)
    wait_until(lambda: not h.search_windows(f"^{re.escape(title)}$"), 10, f"the dialog {title!r} closing")


def menu_check(tray, unlike=None):
    """Clicks "Check for updates…" of the tray item (one whose bus name is not `unlike`'s)."""
    item = tray.wait_for_item(lambda i: (unlike is None or i.service != unlike.service)
                              and CHECK_ITEM in [e.text for e in i.menu_items()], timeout=30)
    item.click(item.find(CHECK_ITEM))
    return item


def running_program_pids():
    pids = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{entry}/exe") == PROGRAM:
                pids.append(int(entry))
        except OSError:
            pass
    return pids


def machine_state():
    """What the machine's own dpkg says of the package, and whether its program is there."""
    query = subprocess.run(["dpkg-query", "-W", "brindal"], capture_output=True, text=True)
    return query.returncode, query.stdout, os.path.exists(PROGRAM)


def write_preference(h):
    os.makedirs(h.app_config_dir, exist_ok=True)
    with open(os.path.join(h.app_config_dir, "updates.json"), "w") as f:
        f.write('{"automatic":false}\n')


class InstalledPackages(unittest.TestCase):
    def update_road(self, kind, install, installed_version, old_version, new_version):
        old, new = package(kind, "old"), package(kind, "new")
        machine = machine_state()
        with Harness(overlays=("/usr", "/var")) as h:
            install(h, old)
            self.assertEqual(old_version, installed_version(h))

            lookup = json.loads(check(h, ["/usr/bin/python3", "-c", LAUNCHER_LOOKUP],
                                      env={"XDG_DATA_DIRS": "/usr/share"}))
            self.assertEqual(("Brindal", "brindal-desktop", "brindal-desktop"),
                             (lookup["name"], lookup["executable"], lookup["commandline"]))
            self.assertEqual("Network;Chat;InstantMessaging;", lookup["categories"])
            self.assertEqual({"32": f"/usr/share/icons/hicolor/32x32/apps/{APP_ID}.png",
                              "128": f"/usr/share/icons/hicolor/128x128/apps/{APP_ID}.png",
                              "256": f"/usr/share/icons/hicolor/256x256/apps/{APP_ID}.png"}, lookup["icons"])

            write_preference(h)
            h.stubs.configure("pkexec", run=True)  # the tests run as root already
            h.service.set_route(FEED, status=204)
            tray = h.tray()
            app = h.launch([PROGRAM], name="brindal-desktop")
            window = h.wait_for_window("Brindal", timeout=30)
            wm_class = re.findall(r'"([^"]*)"', check(h, ["xprop", "-id", str(window), "WM_CLASS"]))
            self.assertEqual(lookup["wm_class"], wm_class[1], f"WM_CLASS is {wm_class}")

            publish_only_for(h, kind, "0.3.0", new)
            first = menu_check(tray)
            answer(h, "Brindal 0.3.0 is available")
            answer(h, "Brindal 0.3.0 is ready")
            call = h.stubs.wait_for_call("pkexec", timeout=30)
            self.assertEqual(["dpkg", "-i"] if kind == "deb" else ["rpm", "-U"], call["argv"][1:3])
            app.wait_exit(0, timeout=60)
            self.assertEqual(new_version, installed_version(h))

            restarted = wait_until(running_program_pids, 20, "the program starting again")
            self.assertEqual(1, len(restarted))
            mark = h.service.mark()
            menu_check(tray, unlike=first)
            h.wait_for_request(lambda r: r.url_path == FEED, since=mark, timeout=30)
            # The restarted program is 0.3.0: the offer of 0.3.0 is no longer news to it.
            answer(h, "Brindal is up to date")
            self.assertNotRegex(app.stderr_text(), r"\[updates\]")
        self.assertEqual(machine, machine_state(), "the installs reached the machine")

    def test_deb_installed_by_dpkg_updates_itself_to_the_newer_deb(self):
        def install(h, path):
            check(h, ["dpkg", "-i", path])

        def version(h):
            return check(h, ["dpkg-query", "-W", "-f=${Version}", "brindal"])

        self.update_road("deb", install, version, "0.2.0", "0.3.0")

    def test_rpm_installed_by_rpm_updates_itself_to_the_newer_rpm(self):
        # This machine's rpm database (under HOME, so in the harness's folder) knows
        # none of the libraries dpkg installed; one package stands in for them, so
        # that rpm checks the real dependencies without --nodeps.
        def install(h, path):
            requires = [line for line in check(h, ["rpm", "-qp", "--requires", path]).splitlines()
                        if line and not line.startswith("rpmlib(")]
            top = os.path.join(h.root, "rpmbuild")
            spec = os.path.join(h.root, "system-libraries.spec")
            with open(spec, "w") as f:
                f.write("Name: system-libraries\nVersion: 1\nRelease: 1\nSummary: the system's libraries\n"
                        "License: none\nBuildArch: noarch\n" + "".join(f"Provides: {r}\n" for r in requires) +
                        "\n%description\nStands for the libraries the machine has.\n\n%files\n")
            check(h, ["rpmbuild", "--quiet", "-bb", "--define", f"_topdir {top}", spec])
            check(h, ["rpm", "-i", *glob.glob(os.path.join(top, "RPMS", "noarch", "*.rpm"))])
            check(h, ["rpm", "-i", path])
            # An rpm system's icon theme package refreshes the icon cache from a
            # file trigger; this machine's rpm database has no such package.
            check(h, ["gtk-update-icon-cache", "-q", "/usr/share/icons/hicolor"])

        def version(h):
            return check(h, ["rpm", "-q", "--qf", "%{VERSION}-%{RELEASE}", "brindal"])

        self.update_road("rpm", install, version, "0.2.0-1", "0.3.0-1")


if __name__ == "__main__":
    unittest.main(verbosity=2)
