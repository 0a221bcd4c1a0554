#!/usr/bin/python3
"""A tiny AppIndicator program for proving the tray client: prints each activated entry."""

import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("AyatanaAppIndicator3", "0.1")
from gi.repository import AyatanaAppIndicator3 as AppIndicator  # noqa: E402
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    indicator = AppIndicator.Indicator.new("brindal-e2e-indicator", "dialog-information",
                                           AppIndicator.IndicatorCategory.APPLICATION_STATUS)
    indicator.set_icon_theme_path("/usr/share/icons")
    indicator.set_title("E2E tray")
    indicator.set_status(AppIndicator.IndicatorStatus.ACTIVE)

    menu = Gtk.Menu()

    def add(item, action=None):
        def activated(widget):
            print(f"activated {widget.get_label()}", flush=True)
            if action:
                action()
        item.connect("activate", activated)
        menu.append(item)
        return item

    add(Gtk.MenuItem.new_with_mnemonic("_Open"))
    add(Gtk.CheckMenuItem.new_with_label("Automatic updates"))
    add(Gtk.MenuItem.new_with_label("Unavailable")).set_sensitive(False)
    menu.append(Gtk.SeparatorMenuItem())
    add(Gtk.MenuItem.new_with_label("Quit"), Gtk.main_quit)
    menu.show_all()
    indicator.set_menu(menu)

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
