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
