#!/usr/bin/python3
"""One running instance per session: a second launch hands over on the session
bus, exits 0 and brings the first window forward; without a bus every launch
runs alone; a launch after the first instance ended takes its place."""

import os
import re
import time
import unittest

from harness import Harness, program_path, wait_until

BUS_NAME = "com.pellatov.brindal.SingleInstance"
HAND_OVER = re.compile(r"^method call .* destination=(\S+) .*path=(\S+); interface=org\.SingleInstance\.DBus; "
                       r"member=ExecuteCallback\n   array \[\n((?:      string \".*\"\n)*)   \]\n   string \"(.*)\"$",
                       re.M)


class BusMonitor:
    """The ExecuteCallback calls on the harness's session bus, as dbus-monitor prints them."""

    def __init__(self, h):
        self._monitor = h.launch(["dbus-monitor", "--address", h.bus_address, "--monitor",
                                  "type='method_call',interface='org.SingleInstance.DBus'"])
        # It says NameLost once it has become a monitor.
        wait_until(lambda: "member=NameLost" in self._monitor.stdout_text(), 10, "dbus-monitor starting")

    def calls(self):
        """(destination, path, argv, cwd) of each call so far."""
        return [(destination, path, re.findall(r'string "(.*)"', strings), cwd)
                for destination, path, strings, cwd in HAND_OVER.findall(self._monitor.stdout_text())]


def window_properties(h, window):
    return h.run(["xprop", "-id", str(window), "_NET_WM_DESKTOP", "_NET_WM_STATE", "WM_STATE"]).stdout


def window_property(h, window, name):
    """A property's value as xprop prints it ("" when it is empty); of the root window for None."""
    where = ["-root"] if window is None else ["-id", str(window)]
    out = h.run(["xprop", *where, name]).stdout
    state = re.search(r"window state: (\w+)", out)
    if state:
        return state.group(1)
    return out.split("=", 1)[1].strip() if "=" in out else ""


def is_navigation(request):
    return request.url_path == "/" and request.is_navigation


class SecondLaunch(unittest.TestCase):
    def test_a_second_launch_hands_over_exits_and_brings_the_first_window_forward(self):
        with Harness() as h:
            monitor = BusMonitor(h)
            first = h.launch_program()
            window = h.wait_for_window("Brindal")
            h.wait_for_request(is_navigation, timeout=30)
            h.launch(["xmessage", "-name", "other", "another program"])
            other = h.wait_for_window("other")
            gone = os.path.join(h.root, "gone")

            def activate_other():
                h.windowactivate(other)

            def minimize():
                h.xdotool("windowminimize", "--sync", window)

            def close_to_tray():
                # openbox asks the active window to close; a key pressed just
                # as the focus moves can be lost, so ask again while it shows.
                for _ in range(3):
                    h.key("alt+F4", window=window)
                    try:
                        wait_until(lambda: window not in h.search_windows("^Brindal$"), 5, "the window hiding")
                        return
                    except TimeoutError:
                        pass
                self.fail("the window did not close to the tray")

            def from_deleted_directory(args):
                os.makedirs(gone)
                return h.launch(["sh", "-c", 'cd "$1" && rmdir "$1" && shift && exec "$@"', "sh", gone,
                                 program_path(), *args], name="brindal-desktop")

            cases = [
                # what, how the first window is put away, extra arguments, how to launch, cwd sent
                ("plain", activate_other, [], None, h.home),
                ("with arguments", minimize, ["--new-window", "https://example.org/ a", "ünï"], None, h.home),
                ("from a deleted directory", close_to_tray, ["x"], from_deleted_directory, ""),
            ]
            for what, put_away, args, launch, cwd in cases:
                with self.subTest(what):
                    put_away()
                    # The window manager hands the focus on a moment later.
                    wait_until(lambda: h.getactivewindow() != window, 20, "another window being active")
                    mark, handed_over = h.service.mark(), len(monitor.calls())
                    second = launch(args) if launch else h.launch_program(args)
                    # Only against a hang: a busy machine may take its time.
                    second.wait_exit(0, timeout=60)
                    wait_until(lambda: h.getactivewindow() == window, 20,
                               f"the first window being active (active: {h.getactivewindow()})")
                    self.assertEqual([window], h.search_windows("^Brindal$", visible=False))
                    self.assertEqual([(BUS_NAME, "/com/pellatov/brindal/SingleInstance",
                                       [program_path(), *args], cwd)], monitor.calls()[handed_over:])
                    self.assertEqual([], [str(r) for r in h.service.requests[mark:]],
                                     "the second launch loaded something")
                    self.assertEqual(("", ""), (second.stderr_text(), second.stdout_text()))
            self.assertTrue(first.running())
            self.assertEqual("", first.stderr_text())

    def test_the_tray_and_a_second_launch_bring_the_window_from_another_workspace(self):
        with Harness() as h:
            tray = h.tray()
            h.launch_program()
            window = h.wait_for_window("Brindal")
            h.wait_for_request(is_navigation, timeout=30)
            item = tray.wait_for_item(timeout=45)
            self.assertEqual(0, h.run(["wmctrl", "-n", "4"]).returncode)

            def open_from_tray():
                item.click(item.find("Open Brindal"))
                return None

            def second_launch():
                # A launcher's startup id without a time: the window is shown with the X server's.
                second = h.launch_program(env={"DESKTOP_STARTUP_ID": "brindal-e2e-launch-1"})
                second.wait_exit(0, timeout=60)
                return "brindal-e2e-launch-1"

            for what, bring in (("Open Brindal", open_from_tray), ("second launch", second_launch)):
                with self.subTest(what):
                    self.assertEqual(0, h.run(["wmctrl", "-i", "-r", hex(window), "-t", "2"]).returncode)
                    wait_until(lambda: window_property(h, window, "WM_STATE") == "Iconic", 10,
                               "the window leaving the current workspace")
                    startup_id = bring()
                    wait_until(lambda: h.xdotool("getwindowfocus").strip() == str(window), 20,
                               f"the window having the input focus ({window_properties(h, window)})")
                    self.assertEqual((window_property(h, None, "_NET_CURRENT_DESKTOP"),
                                      "Normal", "", window),
                                     (window_property(h, window, "_NET_WM_DESKTOP"),
                                      window_property(h, window, "WM_STATE"),
                                      window_property(h, window, "_NET_WM_STATE"), h.getactivewindow()))
                    if startup_id:
                        self.assertEqual(f'"{startup_id}"', window_property(h, window, "_NET_STARTUP_ID"))

    @staticmethod
    def launch_two_without_a_bus(h):
        no_bus = {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={h.root}/no-bus-here"}
        # Each with a web data store of its own: two at once on one store
        # contend for its cookie database, which says so on standard error.
        launches = [h.launch_program(env={**no_bus, "XDG_DATA_HOME": os.path.join(h.root, f"data-{n}"),
                                          "XDG_CACHE_HOME": os.path.join(h.root, f"cache-{n}")})
                    for n in range(2)]
        wait_until(lambda: len(h.search_windows("^Brindal$")) == 2, 20, "two windows")
        wait_until(lambda: len([r for r in h.service.requests if is_navigation(r)]) == 2, 30,
                   "both windows loading the service")
        time.sleep(1)
        return launches

    def test_without_a_session_bus_every_launch_runs_alone(self):
        with Harness() as h:
            for program in self.launch_two_without_a_bus(h):
                self.assertTrue(program.running(), program.stderr_text())

    def test_without_a_session_bus_nothing_is_printed(self):
        with Harness() as h:
            printed = [program.stderr_text() for program in self.launch_two_without_a_bus(h)]
        # Both start at once, so either may grab the global shortcut first; the
        # other finds it held, which is the one line it owes.
        taken = ("[shortcut] Ctrl/Cmd+Shift+Space is taken by another app: "
                 "Control+Shift+Space is already taken by another application\n")
        self.assertIn(sorted(printed), [["", ""], ["", taken]])

    def test_after_the_running_instance_ends_the_next_launch_takes_its_place(self):
        with Harness() as h:
            first = h.launch_program()
            h.wait_for_window("Brindal")
            first.stop()
            wait_until(lambda: not h.search_windows("^Brindal$", visible=False), 20, "the window going")

            successor = h.launch_program()
            window = h.wait_for_window("Brindal")
            h.xdotool("windowminimize", "--sync", window)
            wait_until(lambda: h.getactivewindow() != window, 20, "the window giving up the focus")
            third = h.launch_program()
            third.wait_exit(0, timeout=60)
            wait_until(lambda: h.getactivewindow() == window, 20, "the successor's window being active")
            self.assertTrue(successor.running())


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:"))


class ActivationTokens(unittest.TestCase):
    """Tokens sent ahead of a hand-over by peers that never hand over."""

    def test_a_peer_keeps_one_bounded_token_until_it_leaves_or_hands_over(self):
        import dbus
        with Harness() as h:
            app = h.launch_program()
            h.wait_for_window("Brindal")
            h.wait_for_request(is_navigation, timeout=30)
            bus = dbus.bus.BusConnection(h.bus_address)
            daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
            owner = daemon.GetNameOwner(BUS_NAME, dbus_interface="org.freedesktop.DBus")

            # The program watches each peer whose token it keeps: the bus counts the watches.
            def watches():
                stats = daemon.GetConnectionStats(owner, dbus_interface="org.freedesktop.DBus.Debug.Stats")
                return int(stats["MatchRules"])

            def set_token(peer, token):
                peer.call_blocking(BUS_NAME, "/com/pellatov/brindal/SingleInstance", "org.SingleInstance.DBus",
                                   "SetActivationToken", "s", (token,), timeout=30)

            def leave_tokens(count, size):
                for _ in range(count):
                    peer = dbus.bus.BusConnection(h.bus_address)
                    set_token(peer, "t" * size)
                    peer.close()

            baseline = watches()
            with self.subTest("kept while the peers stay, one each"):
                peers = [dbus.bus.BusConnection(h.bus_address) for _ in range(50)]
                for peer in peers:
                    for n in range(5):
                        set_token(peer, f"launch-{n}-" + "t" * 4000)
                self.assertEqual(baseline + 50, watches())
                # A hand-over takes its peer's token.
                peers[0].call_blocking(BUS_NAME, "/com/pellatov/brindal/SingleInstance", "org.SingleInstance.DBus",
                                       "ExecuteCallback", "ass", (["brindal-desktop"], ""), timeout=30)
                self.assertEqual(baseline + 49, watches())
                for peer in peers:
                    peer.close()
                wait_until(lambda: watches() == baseline, 30, "the tokens of the peers that left going")

            with self.subTest("400 peers leaving a 64 KiB token each"):
                # The bus connection's buffers and the allocator's arenas, grown once: a
                # first round of as many peers can add some 10 MB that later rounds reuse.
                leave_tokens(400, 65536)
                wait_until(lambda: watches() == baseline, 30, "the watches ending")
                before = resident_bytes(app.pid)
                leave_tokens(400, 65536)
                wait_until(lambda: watches() == baseline, 30, "the watches ending")
                grown = resident_bytes(app.pid) - before
                # Kept, the tokens alone would come to 25 MiB.
                self.assertLess(grown, 8 << 20)
            self.assertTrue(app.running())
            self.assertEqual("", app.stderr_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
