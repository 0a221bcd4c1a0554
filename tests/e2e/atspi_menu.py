r"""Reads and activates the menu bar of a running GTK program through the accessibility bus.

The program's menu bar may be hidden: its items still stand in the
accessibility tree and can be activated there, as an assistive tool would.
Run in the harness's environment with an accessibility bus up (see
`start_accessibility_bus` in test_menus.py):

    atspi_menu.py PID list          JSON: {"showing": bool, "menus": [[name, [[entry, keys], ...]], ...]}
    atspi_menu.py PID click PATH    activates "Submenu/Entry", e.g. "Help/About Pellatov AI"

PID is the program's process id. An entry's keys are its accessible key
binding, "mnemonic;;shortcut" such as "t;;<Primary>x", and "" for an entry
without an action (a separator).
Exit code 0 on success, 1 when the application or the entry is not there.
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Web content has an accessibility tree of its own; the menu bar is never in it.
SKIPPED_ROLES = {"document web", "document frame", "internal frame"}


def find_application(pid, timeout=10.0):
    deadline = time.monotonic() + timeout
    while True:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(i)
            if application is not None and application.get_process_id() == pid:
                return application
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


def find_menu_bar(node, depth=0):
    if node is None or depth > 12:
        return None
    try:
        role = node.get_role_name()
    except GLib.Error:  # the web process's own objects can vanish while we look
        return None
    if role == "menu bar":
        return node
    if role in SKIPPED_ROLES:
        return None
    try:
        count = node.get_child_count()
    except GLib.Error:
        return None
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        found = find_menu_bar(child, depth + 1)
        if found is not None:
            return found
    return None


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def keys(entry):
    return entry.get_key_binding(0) if entry.get_n_actions() > 0 else ""


def main(argv):
    application = find_application(int(argv[1]))
    if application is None:
        print(f"no application with process id {argv[1]} on the accessibility bus", file=sys.stderr)
        return 1
    bar = find_menu_bar(application)
    if bar is None:
        print("no menu bar", file=sys.stderr)
        return 1
    if argv[2] == "list":
        menus = [[menu.get_name(), [[entry.get_name(), keys(entry)] for entry in children(menu)]]
                 for menu in children(bar)]
        showing = bar.get_state_set().contains(Atspi.StateType.SHOWING)
        print(json.dumps({"showing": showing, "menus": menus}))
        return 0
    if argv[2] == "click":
        wanted = argv[3].split("/")
        for menu in children(bar):
            if menu.get_name() != wanted[0]:
                continue
            for entry in children(menu):
                if entry.get_name() == wanted[1] and entry.get_n_actions() > 0:
                    entry.do_action(0)
                    return 0
        print(f"no menu entry {argv[3]!r}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
