#!/usr/bin/python3
"""The program's own folders on a home others may enter: the website data, the
cache and the configuration kept from other users, the leftovers of killed saves
removed at start, and a state file with two names kept whole on a full disk."""

import errno
import json
import os
import signal
import subprocess
import unittest

from harness import APP_ID, Harness, wait_until
from standin import DEFAULT_PAGE

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
STORING_PAGE = DEFAULT_PAGE.replace(
    "</body>", "<script>localStorage.setItem('token', 'page-secret-token');</script></body>")
STATE = ".window-state.json"


def open_to_others(h):
    """A home others may enter, as `useradd -m` makes it on Debian, and umask 022."""
    os.umask(0o022)
    for path in (h.root, h.home, h.config_home, h.data_home, os.path.dirname(h.data_home), h.cache_home):
        os.chmod(path, 0o755)


def folders(h):
    return {name: os.path.join(base, APP_ID)
            for name, base in (("data", h.data_home), ("cache", h.cache_home), ("config", h.config_home))}


def mode(path):
    return os.stat(path).st_mode & 0o7777


def as_nobody(h, *argv):
    """What another user gets from running argv: (exit code, standard output)."""
    result = h.run([*NOBODY, *argv])
    return result.returncode, result.stdout


def start(h, page_path="/"):
    mark = h.service.mark()
    app = h.launch_program()
    h.wait_for_window("Brindal", timeout=30)
    h.wait_for_request(lambda r: r.url_path == page_path and r.is_navigation, since=mark, timeout=30)
    return app


def stop(app):
    app.signal(signal.SIGTERM)
    app.wait_exit(0)


def holds(path, secret):
    try:
        with open(path, "rb") as f:
            return secret in f.read()
    except FileNotFoundError:
        return False


def wait_for_stored_session(h):
    store = os.path.join(folders(h)["data"], "cookies.sqlite")
    wait_until(lambda: holds(store, b"session-secret"), 30, f"the session cookie in {store}")
    return store


class OwnFolders(unittest.TestCase):
    def test_other_users_cannot_read_the_session_of_a_new_profile_or_of_one_an_older_build_left_open(self):
        with Harness() as h:
            open_to_others(h)
            h.service.set_page("/", STORING_PAGE, headers={
                "Set-Cookie": "session=session-secret; Max-Age=86400; Path=/; Secure; HttpOnly"})
            app = start(h)
            store = wait_for_stored_session(h)
            stop(app)
            mine = folders(h)
            self.assertEqual({"data": 0o700, "cache": 0o700, "config": 0o700},
                             {name: mode(path) for name, path in mine.items()})
            # Nothing above them changes.
            self.assertEqual([0o755] * 4, [mode(p) for p in (h.home, h.data_home, h.cache_home, h.config_home)])

            def neighbour_sees_anything():
                seen = {"cookie store": as_nobody(h, "grep", "-a", "-o", "session-secret", store),
                        "state file": as_nobody(h, "cat", os.path.join(mine["config"], STATE))}
                seen.update({f"{name} listing": as_nobody(h, "ls", path) for name, path in mine.items()})
                return {what: out for what, (code, out) in seen.items() if code == 0 or out}

            self.assertEqual({}, neighbour_sees_anything())

            # As an older build left them: open folders, files with the umask's modes.
            for path in mine.values():
                os.chmod(path, 0o755)
            self.assertIn("cookie store", neighbour_sees_anything(), "the folders are not open")
            app = start(h)
            self.assertEqual({}, neighbour_sees_anything())
            stop(app)
            self.assertNotIn("[files]", app.stderr_text())

    def test_a_folder_that_cannot_be_made_private_is_one_line_and_the_program_runs_on(self):
        with Harness() as h:
            open_to_others(h)
            # The user's own link to a folder elsewhere is not followed.
            elsewhere = os.path.join(h.home, "elsewhere")
            os.mkdir(elsewhere, 0o755)
            os.symlink(elsewhere, folders(h)["cache"])
            app = start(h)
            lines = [line for line in app.stderr_text().splitlines() if line.startswith("[files]")]
            self.assertEqual([f"[files] could not make a folder private: {folders(h)['cache']}: "
                              "it is a symbolic link"], lines)
            self.assertEqual(0o755, mode(elsewhere))
            self.assertEqual(0o700, mode(folders(h)["data"]))
            # A second launch hands over in silence.
            second = h.launch_program()
            second.wait_exit(0, timeout=30)
            self.assertEqual("", second.stderr_text())
            stop(app)

    def test_the_running_instance_removes_only_leftovers_of_its_own_saves(self):
        with Harness() as h:
            config = folders(h)["config"]
            os.makedirs(config)
            old = 1_000_000_000

            def leftover(name, make=None, when=old):
                path = os.path.join(config, name)
                if make:
                    make(path)
                else:
                    with open(path, "w") as f:
                        f.write("{")
                os.utime(path, (when, when), follow_symlinks=False)
                return name

            removed = {leftover("..window-state.json.0123456789ab.tmp"),
                       leftover(".updates.json.abcdef012345.tmp")}
            kept = {leftover("..window-state.json.0123456789AB.tmp"),
                    leftover(".updates.json.abcdef01234.tmp"),
                    leftover(".settings.json.abcdef012345.tmp"),
                    leftover("..window-state.json.aaaaaaaaaaaa.tmp", os.mkdir),
                    leftover("..window-state.json.bbbbbbbbbbbb.tmp",
                             lambda p: os.symlink(os.path.join(config, STATE), p)),
                    leftover("..window-state.json.cccccccccccc.tmp",
                             lambda p: (open(p, "w").close(), os.chown(p, 65534, 65534))),
                    # Written after the start: another run's save going on.
                    leftover(".updates.json.dddddddddddd.tmp", when=4_000_000_000)}
            app = start(h)
            self.assertEqual(kept, set(os.listdir(config)) & (kept | removed))

            # A second launch hands over and touches nothing.
            late = leftover(".updates.json.eeeeeeeeeeee.tmp")
            h.launch_program().wait_exit(0, timeout=30)
            self.assertTrue(os.path.exists(os.path.join(config, late)))
            stop(app)

    def test_a_state_file_with_two_names_on_a_full_disk_keeps_its_content(self):
        with Harness() as h:
            config = folders(h)["config"]
            os.makedirs(config)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0700", "tmpfs", config], check=True)
            try:
                record = {"width": 900, "height": 600, "x": 100, "y": 80, "prev_x": 0, "prev_y": 0,
                          "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
                table = {"main": record, **{f"window-{n}": record for n in range(22)}}
                # Written tightly, with blanks up to one page: the program's own
                # layout of the same table needs more than that page.
                compact = json.dumps(table, separators=(",", ":"))
                self.assertGreater(len(json.dumps(table, indent=2)), 4096 + 512)
                earlier = (compact + " " * (4096 - len(compact))).encode()
                state, other = os.path.join(config, STATE), os.path.join(config, "state-backup.json")
                with open(state, "wb") as f:
                    f.write(earlier)
                os.link(state, other)
                filler = os.path.join(config, "filler")
                with open(filler, "wb", buffering=0) as f:
                    try:
                        while True:
                            f.write(b"f" * 4096)
                    except OSError as error:
                        self.assertEqual(errno.ENOSPC, error.errno)

                stop(start(h))
                for path in (state, other):
                    with open(path, "rb") as f:
                        self.assertEqual(earlier, f.read(), path)

                # With room again the same file takes the program's own layout, under both names.
                os.unlink(filler)
                stop(start(h))
                with open(state, "rb") as f:
                    written = f.read()
                self.assertEqual(table.keys(), json.loads(written).keys())
                self.assertEqual(2, os.stat(state).st_nlink)
                with open(other, "rb") as f:
                    self.assertEqual(written, f.read())
            finally:
                subprocess.run(["umount", "-l", config])


if __name__ == "__main__":
    unittest.main(verbosity=2)
