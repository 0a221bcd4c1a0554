"""A private network and mount namespace for the calling process (main thread only).

The test process itself moves into the namespaces, so that its stand-in
server binds the private loopback and every program it starts inherits both.
Overlays give it a throw-away copy of system directories (a package can be
installed there for real). Leaving returns the process to where it was; the namespaces then die with
their last process.
"""

import ctypes
import errno
import os
import subprocess
import threading
import time

CLONE_NEWNS = 0x00020000
CLONE_NEWNET = 0x40000000

_libc = ctypes.CDLL(None, use_errno=True)


def _check(result, what):
    if result != 0:
        code = ctypes.get_errno()
        raise OSError(code, f"{what}: {os.strerror(code)}")


def _run(*argv):
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class Namespace:
    """Enter with enter(), bind files with bind(), go back with leave()."""

    def __init__(self):
        self._old_net = None
        self._old_mnt = None
        self._binds = []

    def enter(self, extra_addresses=("127.0.0.2/8",)):
        if os.geteuid() != 0:
            raise PermissionError("the e2e harness needs root for its network and mount namespaces")
        self._old_net = os.open("/proc/self/ns/net", os.O_RDONLY | os.O_CLOEXEC)
        self._old_mnt = os.open("/proc/self/ns/mnt", os.O_RDONLY | os.O_CLOEXEC)
        _check(_libc.unshare(CLONE_NEWNET | CLONE_NEWNS), "unshare")
        # Bind mounts must not leak back into the machine's namespace.
        _run("mount", "--make-rprivate", "/")
        _run("ip", "link", "set", "lo", "up")
        # Without an address other than 127.0.0.1, look-ups with
        # AI_ADDRCONFIG (GLib's resolver) find nothing.
        for address in extra_addresses:
            _run("ip", "addr", "add", address, "dev", "lo")

    def bind(self, source, target):
        _run("mount", "--bind", source, target)
        self._binds.append(target)

    def overlay(self, target, scratch):
        """Lays a writable overlay over directory `target`: writes land in `scratch`, not the machine."""
        upper, work = os.path.join(scratch, "upper"), os.path.join(scratch, "work")
        os.makedirs(upper, exist_ok=True)
        os.makedirs(work, exist_ok=True)
        _run("mount", "-t", "overlay", "overlay", "-o", f"lowerdir={target},upperdir={upper},workdir={work}",
             target)
        self._binds.append(target)

    def _join_old_mounts(self, patience=5.0):
        # A thread that was just joined can still hold our filesystem
        # attributes for a moment in the kernel; give it that moment, but
        # not a thread that is still running.
        deadline = time.monotonic() + patience
        while True:
            try:
                _check(_libc.setns(self._old_mnt, CLONE_NEWNS), "setns")
                return
            except OSError as error:
                if (error.errno != errno.EINVAL or threading.active_count() > 1
                        or time.monotonic() >= deadline):
                    raise
            time.sleep(0.01)

    def leave(self):
        if self._old_net is None:
            return
        try:
            self._join_old_mounts()
        except OSError as error:
            # Joining a mount namespace fails while another thread of this
            # process shares our filesystem attributes; undo the binds instead.
            if error.errno != errno.EINVAL:
                raise
            for target in reversed(self._binds):
                subprocess.run(["umount", target], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._binds.clear()
        _check(_libc.setns(self._old_net, CLONE_NEWNET), "setns")
        os.close(self._old_net)
        os.close(self._old_mnt)
        self._old_net = self._old_mnt = None
