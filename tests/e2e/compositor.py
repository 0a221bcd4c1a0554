"""GNOME's compositor, mutter, headless in a Harness: Wayland clients beside the harness's X display.

    with Harness() as h:
        wayland = start_mutter(h)           # env for a Wayland client
        app = h.launch_program(env={**wayland, "WAYLAND_DEBUG": "1"})
        wait_until(lambda: requests(app, "xdg_toplevel", "set_app_id"), 30, "the window")

mutter runs on the harness's session bus and runtime directory, with no X
server of its own (--no-x11) and no input devices. It speaks xdg-activation
and answers token requests, but with no input event behind a token it does
not let one move the focus.
"""

import os
import re

from harness import wait_until

WAYLAND_DISPLAY = "brindal-wayland"


def start_mutter(h, display=False):
    """Starts mutter and returns the environment of a Wayland client: with DISPLAY
    still naming the harness's X server when `display`, else without one."""
    h.launch(["mutter", "--wayland", "--headless", "--no-x11", f"--wayland-display={WAYLAND_DISPLAY}",
              "--virtual-monitor", "1280x800"], env={"DISPLAY": None}, name="mutter")
    wait_until(lambda: os.path.exists(os.path.join(h.runtime_dir, WAYLAND_DISPLAY)), 30, "mutter's socket")
    return {"WAYLAND_DISPLAY": WAYLAND_DISPLAY, "GDK_BACKEND": "wayland", "XDG_SESSION_TYPE": "wayland",
            "DISPLAY": h.display if display else None}


def requests(program, interface, request):
    """The arguments of each `interface@N.request(…)` that a program under
    WAYLAND_DEBUG=1 sent, oldest first, as the text between the parentheses."""
    pattern = rf"^\[[ 0-9.]+\]\s+-> {re.escape(interface)}@\d+\.{re.escape(request)}\((.*)\)$"
    return re.findall(pattern, program.stderr_text(), re.M)


KEYSYMS = {"ctrl": 0xFFE3, "shift": 0xFFE1, "super": 0xFFEB, "up": 0xFF52, "down": 0xFF54, "w": 0x77, "q": 0x71}


class RemoteKeyboard:
    """Keys pressed through mutter's remote-desktop interface, as a user at the
    keyboard would: headless mutter has no input device of its own. The
    session lasts as long as this object's bus connection."""

    def __init__(self, h):
        import dbus
        import dbus.bus
        self._dbus = dbus
        self._bus = dbus.bus.BusConnection(h.bus_address)
        service = "org.gnome.Mutter.RemoteDesktop"
        path = self._bus.get_object(service, "/org/gnome/Mutter/RemoteDesktop").CreateSession(
            dbus_interface=service)
        self._session = dbus.Interface(self._bus.get_object(service, path), service + ".Session")
        self._session.Start()

    def press(self, combo):
        """Presses and releases a combination such as "ctrl+w"."""
        keys = [KEYSYMS[name] for name in combo.lower().split("+")]
        for key in keys:
            self._session.NotifyKeyboardKeysym(self._dbus.UInt32(key), True)
        for key in reversed(keys):
            self._session.NotifyKeyboardKeysym(self._dbus.UInt32(key), False)

    def close(self):
        self._session.Stop()
        self._bus.close()
