#!/usr/bin/python3
"""A sign-in whose browser never came back in time, end to end: its port stays
the program's, and the late callback loads nothing. Takes over three minutes."""

import unittest

from harness import Harness
from test_sign_in import IGNORED_LINE, SIGN_IN_PAGE, bind_as_neighbour, call_back, wait_for_sign_in

# The program's wait for a sign-in's callback, in seconds.
CALLBACK_WAIT = 190


class SignInWait(unittest.TestCase):
    def test_a_timed_out_sign_ins_port_stays_the_programs_and_its_late_callback_loads_nothing(self):
        with Harness() as h:
            h.service.set_page("/", SIGN_IN_PAGE)
            app = h.launch_program()
            h.wait_for_window("Brindal", timeout=30)
            state, port = wait_for_sign_in(h, 1)
            # Tried all through the wait and past its end.
            self.assertEqual("in use", bind_as_neighbour(h, port, seconds=CALLBACK_WAIT + 5))

            mark = h.service.mark()
            status, _, body = call_back(port, f"token=USER-SECRET-SESSION&state={state}")
            self.assertEqual((200, 1269), (status, len(body)))
            app.wait_for_output(IGNORED_LINE)
            self.assertRaises(TimeoutError, h.wait_for_request,
                              lambda r: r.url_path == "/auth/enter", 2.0, mark)
            self.assertFalse(any("USER-SECRET" in r.path for r in h.service.requests))
            self.assertTrue(app.running(), app.stderr_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
