#!/usr/bin/python3
"""The end of a session (SIGTERM at logout, SIGHUP from a closed terminal, SIGINT from
Control+C) ends the program the way Quit does: the window state is written, exit code 0."""

import json
import os
import signal
import unittest

from harness import Harness, wait_until

SESSION_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def state_file(h):
    return os.path.join(h.app_config_dir, ".window-state.json")


def caught_signals(pid):
    """The signals the process has a handler for, from /proc/<pid>/status."""
    with open(f"/proc/{pid}/status") as f:
        mask = int(next(line for line in f if line.startswith("SigCgt:")).split()[1], 16)
    return {number for number in SESSION_SIGNALS if mask & (1 << (number - 1))}


def bus_daemon(h):
    """The pid of the harness's session bus."""
    config = os.path.join(h.root, "session-bus.conf").encode()
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if config in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            pass
    raise AssertionError("no session bus found")


def start(h):
    mark = h.service.mark()
    app = h.launch_program()
    window = h.wait_for_window("Brindal", timeout=30)
    h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, since=mark, timeout=30)
    return app, window


def resize(h, window, width, height):
    h.windowsize(window, width, height)
    wait_until(lambda: h.getwindowgeometry(window)[2:] == (width, height), 10,
               f"the window at {width}x{height}; it is {h.getwindowgeometry(window)}")


class SessionEnd(unittest.TestCase):
    def test_each_signal_writes_the_window_state_and_exits_with_0(self):
        for number, (width, height) in zip(SESSION_SIGNALS, ((900, 600), (840, 560), (780, 620))):
            with self.subTest(signal=signal.Signals(number).name), Harness() as h:
                app, window = start(h)
                resize(h, window, width, height)
                # As a session or a terminal sends it: to the whole process group.
                app.signal(number)
                app.wait_exit(0, timeout=30)
                with open(state_file(h)) as f:
                    record = json.load(f)["main"]
                self.assertEqual((width, height, True), (record["width"], record["height"], record["visible"]))

                # The bus name was released: the next launch is a running instance of its own.
                again = h.launch_program()
                h.wait_for_window("Brindal", timeout=30)
                self.assertTrue(again.running(), again.stderr_text())

    def test_a_second_signal_during_the_exit_ends_the_process_at_once(self):
        with Harness() as h:
            app, window = start(h)
            self.assertEqual(set(SESSION_SIGNALS), caught_signals(app.pid))
            # A bus that does not answer holds the exit in the release of the name.
            bus = bus_daemon(h)
            os.kill(bus, signal.SIGSTOP)
            try:
                os.kill(app.pid, signal.SIGTERM)
                wait_until(lambda: not caught_signals(app.pid), 10, "the exit taking its course")
                os.kill(app.pid, signal.SIGTERM)
                # Killed by the signal: an exit that ran to its end would give 0.
                self.assertEqual(-signal.SIGTERM, app.wait_exit(timeout=30))
            finally:
                os.kill(bus, signal.SIGCONT)
            self.assertFalse(os.path.exists(state_file(h)))


if __name__ == "__main__":
    unittest.main(verbosity=2)
