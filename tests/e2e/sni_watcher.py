"""A StatusNotifierWatcher for the test's session bus, and a client for the tray items it knows.

Run as a program (/usr/bin/python3 sni_watcher.py) it owns
org.kde.StatusNotifierWatcher with a registered host, so that AppIndicator
exports its item there, and prints "ready" once it does. TrayClient is used
from the test process (any one thread at a time): it reads an item's
properties and its com.canonical.dbusmenu layout and activates menu items.
"""

import os
import sys
import time

import dbus
import dbus.bus
import dbus.service

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_IFACE = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
PROPERTIES_IFACE = "org.freedesktop.DBus.Properties"


class StatusNotifierWatcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self._bus = bus
        self._items = []  # "service/path" texts in registration order
        self._hosts = []
        bus.add_signal_receiver(self._name_owner_changed, "NameOwnerChanged",
                                "org.freedesktop.DBus", "org.freedesktop.DBus",
                                "/org/freedesktop/DBus")

    @dbus.service.method(WATCHER_IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Items pass either their bus name or just their object path.
        if service.startswith("/"):
            entry = f"{sender}{service}"
        else:
            entry = f"{service}/StatusNotifierItem"
        if entry not in self._items:
            self._items.append(entry)
            self.StatusNotifierItemRegistered(entry)

    @dbus.service.method(WATCHER_IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierHost(self, service, sender=None):
        if service not in self._hosts:
            self._hosts.append(service)
            self.StatusNotifierHostRegistered()

    @dbus.service.signal(WATCHER_IFACE, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self._items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        properties = self._properties()
        if interface != WATCHER_IFACE or name not in properties:
            raise dbus.exceptions.DBusException(f"no property {interface}.{name}",
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return properties[name]

    @dbus.service.method(PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties() if interface == WATCHER_IFACE else {}

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        # dbus-python leaves properties out of its introspection data.
        xml = super().Introspect(object_path, connection)
        properties = ('<property name="RegisteredStatusNotifierItems" type="as" access="read"/>'
                      '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
                      '<property name="ProtocolVersion" type="i" access="read"/>')
        marker = f'<interface name="{WATCHER_IFACE}">'
        return xml.replace(marker, marker + properties, 1)

    def _name_owner_changed(self, name, old_owner, new_owner):
        if old_owner and not new_owner:
            for entry in [e for e in self._items if e == name or e.startswith(name + "/")]:
                self._items.remove(entry)
                self.StatusNotifierItemUnregistered(entry)


def main():
    import signal

    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = StatusNotifierWatcher(bus)
    host = dbus.service.BusName(f"org.kde.StatusNotifierHost-{os.getpid()}", bus)
    name = dbus.service.BusName(WATCHER_NAME, bus, do_not_queue=True)
    watcher.RegisterStatusNotifierHost(host.get_name(), sender=bus.get_unique_name())
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print("ready", flush=True)
    loop.run()
    del name, host


def _plain(value):
    """dbus-python values as plain Python ones."""
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16,
                          dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, dbus.Array) and value.signature == "y":
        return bytes(value)
    if isinstance(value, dbus.Dictionary):
        return {_plain(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [_plain(v) for v in value]
    return value


class MenuItem:
    """One dbusmenu entry; property defaults follow the dbusmenu protocol."""

    def __init__(self, item_id, properties, children):
        self.id = item_id
        self.properties = properties
        self.children = children

    label = property(lambda self: self.properties.get("label", ""))
    text = property(lambda self: self.label.replace("__", "\0").replace("_", "").replace("\0", "_"))
    type = property(lambda self: self.properties.get("type", "standard"))
    enabled = property(lambda self: self.properties.get("enabled", True))
    visible = property(lambda self: self.properties.get("visible", True))
    toggle_type = property(lambda self: self.properties.get("toggle-type", ""))
    toggle_state = property(lambda self: self.properties.get("toggle-state", -1))
    shortcut = property(lambda self: self.properties.get("shortcut"))

    def walk(self):
        for child in self.children:
            yield child
            yield from child.walk()

    def __repr__(self):
        return f"MenuItem({self.id}, {self.text!r}, {self.type}, enabled={self.enabled})"


class TrayItem:
    def __init__(self, bus, entry):
        slash = entry.index("/")
        self.service, self.path = entry[:slash], entry[slash:]
        self._bus = bus

    def properties(self):
        item = self._bus.get_object(self.service, self.path, introspect=False)
        return _plain(item.GetAll(ITEM_IFACE, dbus_interface=PROPERTIES_IFACE))

    def get(self, name):
        return self.properties().get(name)

    @property
    def tooltip_title(self):
        tooltip = self.get("ToolTip")  # (icon name, pixmaps, title, text)
        return tooltip[2] if tooltip else ""

    def _menu(self):
        return self._bus.get_object(self.service, self.get("Menu"), introspect=False)

    def layout(self):
        """The menu as a tree of MenuItem under the root item (id 0)."""
        menu = self._menu()
        try:
            menu.AboutToShow(dbus.Int32(0), dbus_interface=MENU_IFACE)
        except dbus.exceptions.DBusException:
            pass
        _revision, root = menu.GetLayout(dbus.Int32(0), dbus.Int32(-1),
                                         dbus.Array([], signature="s"), dbus_interface=MENU_IFACE)

        def build(node):
            item_id, properties, children = node
            return MenuItem(int(item_id), _plain(properties), [build(c) for c in children])

        return build(root)

    def menu_items(self):
        """Every entry below the root, depth first."""
        return list(self.layout().walk())

    def find(self, text):
        """The entry whose label (mnemonics removed) is `text`."""
        for item in self.menu_items():
            if item.text == text:
                return item
        raise KeyError(f"no menu entry {text!r} in {self.menu_items()}")

    def click(self, item):
        """Activates an entry as a tray host does when the user picks it."""
        item_id = item.id if isinstance(item, MenuItem) else int(item)
        self._menu().Event(dbus.Int32(item_id), "clicked", dbus.Int32(0, variant_level=1),
                           dbus.UInt32(int(time.time()) & 0xFFFFFFFF), dbus_interface=MENU_IFACE)


class TrayClient:
    def __init__(self, bus_address):
        self._bus = dbus.bus.BusConnection(bus_address)

    def items(self):
        """The registered items as "service/path" texts."""
        watcher = self._bus.get_object(WATCHER_NAME, WATCHER_PATH, introspect=False)
        return [str(i) for i in watcher.Get(WATCHER_IFACE, "RegisteredStatusNotifierItems",
                                             dbus_interface=PROPERTIES_IFACE)]

    def wait_for_item(self, predicate=None, timeout=30.0):
        """The first registered item for which predicate(TrayItem) holds."""
        deadline = time.monotonic() + timeout
        while True:
            for entry in self.items():
                item = TrayItem(self._bus, entry)
                try:
                    if predicate is None or predicate(item):
                        return item
                except dbus.exceptions.DBusException:
                    pass
            if time.monotonic() >= deadline:
                raise TimeoutError(f"no tray item as expected within {timeout}s; items: {self.items()}")
            time.sleep(0.05)

    def wait_for_no_items(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while self.items():
            if time.monotonic() >= deadline:
                raise TimeoutError(f"tray items still registered after {timeout}s: {self.items()}")
            time.sleep(0.05)

    def close(self):
        self._bus.close()


if __name__ == "__main__":
    sys.exit(main())
