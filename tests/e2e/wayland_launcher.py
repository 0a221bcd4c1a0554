"""A launcher on Wayland: once its window is mapped it asks the compositor for an
activation token, as a desktop's launcher does for the program it starts, and
prints "token TOKEN"."""

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def ask_for_token():
    context = Gdk.Display.get_default().get_app_launch_context()
    info = Gio.AppInfo.create_from_commandline("brindal-desktop", "Brindal",
                                               Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION)
    print("token", context.get_startup_notify_id(info, []), flush=True)
    return GLib.SOURCE_REMOVE


window = Gtk.Window(title="launcher")
window.set_default_size(300, 200)
window.connect("map-event", lambda *_: GLib.idle_add(ask_for_token) and False)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
