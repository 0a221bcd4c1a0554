#!/usr/bin/python3
"""A service page that posts huge messages on the page-command channel: each
is refused for its size, and the window's event loop stays free meanwhile (a
call served on it, over the session bus, keeps answering)."""

import threading
import time
import unittest

from harness import Harness, wait_until

BUS_NAME = "com.pellatov.brindal.SingleInstance"
OBJECT_PATH = "/com/pellatov/brindal/SingleInstance"

# Once it has loaded, and the test has started probing, the page posts four
# messages of 64 MiB one after another and reports each answer.
FLOOD_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindal stand-in</title></head>
<body><h1>Brindal stand-in</h1>
<script>
async function flood() {
  const huge = "x".repeat(64 * 1024 * 1024);
  for (let n = 0; n < 4; n++) {
    let answer;
    try {
      await window.webkit.messageHandlers.brindal.postMessage({cmd: "plugin:app|version", args: {huge}});
      answer = "answered";
    } catch (error) {
      answer = String(error && error.message || error);
    }
    await fetch("/report?n=" + n + "&answer=" + encodeURIComponent(answer));
  }
}
fetch("/ready").then(response => response.text()).then(flood);
</script>
</body></html>
"""


class HugeMessages(unittest.TestCase):
    def test_messages_of_64_mib_are_refused_without_holding_up_the_event_loop(self):
        import dbus
        with Harness() as h:
            h.service.set_page("/", FLOOD_PAGE)
            # /ready hangs until the probe runs.
            go = threading.Event()
            h.service.set_handler("/ready", lambda request: (go.wait(120), _ready())[1])
            app = h.launch_program()
            h.wait_for_request(lambda r: r.url_path == "/ready", timeout=45)

            peer = dbus.bus.BusConnection(h.bus_address)
            worst = 0.0
            go.set()
            deadline = time.monotonic() + 240
            while len([r for r in h.service.requests if r.url_path == "/report"]) < 4:
                self.assertLess(time.monotonic(), deadline, "the page did not report four answers")
                began = time.monotonic()
                # Served on the GUI thread, with no effect on the window.
                peer.call_blocking(BUS_NAME, OBJECT_PATH, "org.SingleInstance.DBus", "SetActivationToken",
                                   "s", ("probe",), timeout=60)
                worst = max(worst, time.monotonic() - began)
                time.sleep(0.02)
            answers = [r.query["answer"][0] for r in h.service.requests if r.url_path == "/report"]
            self.assertEqual(["Invalid command message: larger than 1048576 bytes"] * 4, answers)
            # Turning each into JSON before looking at its size held the loop
            # for over 7 s on a busy machine; what is left is the engine's own
            # delivery of the message, well under that.
            self.assertLess(worst, 4.0, f"the event loop was held up for {worst:.2f} s")
            self.assertTrue(app.running())


def _ready():
    from standin import Response
    return Response(body=b"go", headers={"Content-Type": "text/plain"})


if __name__ == "__main__":
    unittest.main(verbosity=2)
