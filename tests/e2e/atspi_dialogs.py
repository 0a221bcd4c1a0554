r"""Reads and answers a running GTK program's dialogs through the accessibility bus.

Run in the harness's environment with an accessibility bus up (see
`start_accessibility_bus` in test_menus.py):

    atspi_dialogs.py PID texts          JSON: [[window, role, text], ...] for the labels and
                                        text fields of every window but the web content
    atspi_dialogs.py PID press BUTTON   activates a push button named BUTTON, the newest
                                        window's first

Exit code 0 on success, 1 when the application or the button is not there.
"""

import json
import sys

from atspi_menu import SKIPPED_ROLES, find_application
from gi.repository import Atspi, GLib  # noqa: E402

TEXT_ROLES = {"label", "text", "entry"}


def walk(node, depth=0):
    """Every node under `node` outside web content, depth first."""
    if node is None or depth > 30:
        return
    try:
        role = node.get_role_name()
        count = node.get_child_count()
    except GLib.Error:  # objects can vanish while we look
        return
    if role in SKIPPED_ROLES:
        return
    yield node, role
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        yield from walk(child, depth + 1)


def text_of(node, role):
    if role == "label":
        return node.get_name()
    text = node.get_text_iface()
    return text.get_text(0, text.get_character_count()) if text is not None else node.get_name()


def main(argv):
    application = find_application(int(argv[1]))
    if application is None:
        print(f"no application with process id {argv[1]} on the accessibility bus", file=sys.stderr)
        return 1
    windows = [application.get_child_at_index(i) for i in range(application.get_child_count())]
    if argv[2] == "texts":
        found = []
        for window in windows:
            for node, role in walk(window):
                if role in TEXT_ROLES:
                    found.append([window.get_name(), role, text_of(node, role)])
        print(json.dumps(found))
        return 0
    if argv[2] == "press":
        for window in reversed(windows):  # the newest dialog first
            for node, role in walk(window):
                if role == "push button" and node.get_name() == argv[3] and node.get_n_actions() > 0:
                    node.do_action(0)
                    return 0
        print(f"no button {argv[3]!r}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    Atspi.init()
    sys.exit(main(sys.argv))
