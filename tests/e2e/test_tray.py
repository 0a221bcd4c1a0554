#!/usr/bin/python3
"""The tray client against a real AppIndicator program on the harness's session bus."""

import os
import unittest

from harness import HERE, Harness, wait_until


class TrayClientWithAppIndicator(unittest.TestCase):
    def test_reads_the_item_and_its_menu_and_activates_entries(self):
        with Harness() as h:
            tray = h.tray()
            app = h.launch(["/usr/bin/python3", os.path.join(HERE, "indicator_app.py")])
            item = tray.wait_for_item(lambda i: i.get("Id") == "brindal-e2e-indicator", timeout=45)
            properties = item.properties()
            self.assertEqual(("dialog-information", "/usr/share/icons", "E2E tray", "Active"),
                             (properties["IconName"], properties["IconThemePath"],
                              properties["Title"], properties["Status"]))
            self.assertTrue(item.get("Menu").startswith(item.path))

            menu = item.menu_items()
            self.assertEqual(["Open", "Automatic updates", "Unavailable", "", "Quit"],
                             [entry.text for entry in menu])
            self.assertEqual("_Open", menu[0].label)
            self.assertEqual(("checkmark", 0), (menu[1].toggle_type, menu[1].toggle_state))
            self.assertFalse(menu[2].enabled)
            self.assertEqual("separator", menu[3].type)

            item.click(item.find("Automatic updates"))
            app.wait_for_output("^activated Automatic updates$", stream="stdout")
            wait_until(lambda: item.find("Automatic updates").toggle_state == 1, 5,
                       "the check entry showing its new state")

            item.click(item.find("Quit"))
            app.wait_exit(0)
            tray.wait_for_no_items()


if __name__ == "__main__":
    unittest.main(verbosity=2)
