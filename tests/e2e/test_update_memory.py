#!/usr/bin/python3
"""The program's memory around update checks and downloads that fail on purpose: the resident size
after a refused feed, and the peak on the way to the download cap."""

import time
import unittest

from harness import Harness, Response, program_path
from test_updates import DEB_KIND, FEED, marked_copy, write_preference


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))


def reset_peak(pid):
    """Sets the process's peak resident size (VmHWM) back to what is resident now."""
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def resident_until_the_check(test, h, app):
    """The program's VmRSS (KiB) just before its background check asks the feed, with the peak set back to it."""
    before = None
    while not [r for r in h.service.requests if r.url_path == FEED]:
        test.assertTrue(app.running(), app.stderr_text())
        before = status_kib(app.pid, "VmRSS")
        reset_peak(app.pid)
        time.sleep(0.1)
    test.assertIsNotNone(before, "the feed was asked before the window was up")
    return before


class MemoryAroundARefusedFeedOrDownload(unittest.TestCase):
    def test_a_deep_feed_is_refused_and_its_memory_given_back(self):
        with Harness() as h:
            write_preference(h, False)
            h.service.set_route(FEED, b"[" * (8 << 20), content_type="application/json")
            app = h.launch_program()
            h.wait_for_window("Brindal", timeout=30)
            # The background check comes 20 s after start.
            before = resident_until_the_check(self, h, app)
            app.wait_for_output(r"^\[updates\] check failed: the release JSON is nested deeper than 32 levels$",
                                timeout=60)
            after, peak = status_kib(app.pid, "VmRSS"), status_kib(app.pid, "VmHWM")
            self.assertLess(after - before, 6 * 1024, f"KiB resident: {before} before, {after} after, peak {peak}")

    def test_an_endless_download_raises_the_peak_by_the_cap_not_twice_it(self):
        cap_kib = 512 * 1024
        piece = b"x" * (1 << 16)

        def endless():
            for _ in range(1 << 16):  # 4 GiB, far past the cap
                yield piece

        with Harness() as h:
            write_preference(h, True)
            installed = marked_copy(h, program_path(), "brindal-desktop", DEB_KIND)
            h.service.set_response("/download/endless.deb",
                                   Response(headers={"Content-Type": "application/octet-stream"}, stream=endless))
            h.service.set_json(FEED, {"version": "0.3.0", "url": "https://brindal.ai/download/endless.deb",
                                      "signature": "c2ln"})
            app = h.launch([installed], name="brindal-desktop")
            h.wait_for_window("Brindal", timeout=30)
            before = resident_until_the_check(self, h, app)
            app.wait_for_output(r"^\[updates\] download failed: the update file is larger than 512 MiB$", timeout=120)
            peak = status_kib(app.pid, "VmHWM")
            self.assertLess(peak - before, cap_kib + 64 * 1024, f"KiB: {before} resident before, peak {peak}")
            self.assertTrue(app.running(), app.stderr_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
