#!/usr/bin/python3
"""The main window's first frames: dark from the first one on, never the
toolkit's light default before the shell page paints."""

import unittest

from frames import DARK, launch_watched
from harness import Harness, program_path


class FirstFrame(unittest.TestCase):
    def test_every_frame_before_the_shell_page_paints_is_dark(self):
        with Harness() as h:
            # The check waits, so the shell page stays on its waiting screen.
            h.service.set_route("/", hang=True)
            program, frames = launch_watched(h, [program_path()], name="brindal-desktop")
            self.assertIsNotNone(frames["content"], frames)
            self.assertEqual(frames["first_frame"], frames["first_dark"], frames)
            self.assertLess(frames["lightest"], DARK, frames)
            self.assertTrue(program.running())


if __name__ == "__main__":
    unittest.main(verbosity=2)
