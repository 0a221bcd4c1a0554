"""A first instance of an older copy of the program on the session bus: it owns the
single-instance name and knows ExecuteCallback only. Prints "ready", then
"argv ARGV cwd CWD" (JSON) for each call."""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "com.pellatov.brindal.SingleInstance"


class SingleInstance(dbus.service.Object):
    @dbus.service.method("org.SingleInstance.DBus", in_signature="ass", out_signature="")
    def ExecuteCallback(self, argv, cwd):
        print("call", json.dumps({"argv": [str(a) for a in argv], "cwd": str(cwd)}), flush=True)


DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
name = dbus.service.BusName(NAME, bus, do_not_queue=True)
SingleInstance(bus, "/com/pellatov/brindal/SingleInstance")
print("ready", flush=True)
GLib.MainLoop().run()
