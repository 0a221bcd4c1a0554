r"""The end-to-end harness: a program under test in a private, disposable desktop.

`with Harness() as h:` moves the test process (its main thread) into its
own network and mount namespaces, where brindal.ai and its neighbours are
served over HTTPS by the stand-in on 127.0.0.1:443 under a throw-away CA
that the system bundle trusts, and starts a session bus, Xvfb with openbox
(or xfwm4: `Harness(window_manager="xfwm4")`) and recording stubs for
xdg-open, pkexec, zenity, kdialog and sudo. Leaving the block stops every
process it started and returns the test process to the machine's namespaces.
Use a Harness from the thread that entered it.

    with Harness() as h:
        h.service.set_json("/download/latest.json", {...})   # routes before launching
        tray = h.tray()                     # before the program, so its item registers
        app = h.launch_program()            # or h.launch([MINIBROWSER, SERVICE_URL + "/"])
    with Harness(overlays=("/usr", "/var")) as h:   # dpkg -i and rpm -i stay in the block
        h.wait_for_request(lambda r: r.url_path == "/" and r.is_navigation, timeout=30)
        window = h.wait_for_window("Brindal")
        h.key("ctrl+shift+space")
        h.wait_for_opened_url("https://pellatov.ai/company")
        app.wait_for_output(r"^\[updates\] check failed: ")
        item = tray.wait_for_item(); item.click(item.find("Quit"))
        app.wait_exit(0)

A failed block keeps its folder (logs/, screenshots/, home/) and names it
on standard error; BRINDAL_E2E_KEEP=1 keeps it always.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from certs import make_certificates  # noqa: E402
from namespace import Namespace  # noqa: E402
from standin import Request, Response, StandIn  # noqa: E402,F401
from stubs import Stubs  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
SERVICE_HOSTS = ("brindal.ai", "www.brindal.ai", "platform.brindal.ai",
                 "pellatov.ai", "accounts.google.com", "accounts.youtube.com")
SERVICE_URL = "https://brindal.ai"
APP_ID = "com.pellatov.brindal"
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def build_dir():
    return os.environ.get("BRINDAL_BUILD_DIR") or os.path.join(REPO, "build")


def program_path():
    return os.environ.get("BRINDAL_PROGRAM") or os.path.join(build_dir(), "brindal-desktop")


def wait_until(condition, timeout, what, interval=0.05):
    """condition()'s first true value, polled until `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"{what}: not within {timeout}s")
        time.sleep(interval)


def _read_line(stream, timeout, what):
    """One line from a pipe, or TimeoutError (a daemon that hangs must not hang the test)."""
    deadline, data = time.monotonic() + timeout, b""
    fd = stream if isinstance(stream, int) else stream.fileno()
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise TimeoutError(f"{what}: no answer within {timeout}s")
        chunk = os.read(fd, 1)
        if not chunk:
            raise RuntimeError(f"{what}: ended before answering")
        data += chunk
    return data.decode().strip()


def _await_exec(popen, timeout=5.0):
    """Waits until setpriv has armed the death signal and run the program itself."""
    deadline = time.monotonic() + timeout
    while popen.poll() is None and time.monotonic() < deadline:
        try:
            if os.path.basename(os.readlink(f"/proc/{popen.pid}/exe")) != "setpriv":
                return
        except OSError:
            return
        time.sleep(0.001)


def _terminate(number, frame):
    raise SystemExit(128 + number)


def _descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


class Program:
    """A process the harness started, with its output in files."""

    def __init__(self, name, argv, popen, stdout_path, stderr_path, started):
        self.name, self.argv, self.popen = name, argv, popen
        self.stdout_path, self.stderr_path = stdout_path, stderr_path
        self.started = started  # time.monotonic() just before the exec

    @property
    def pid(self):
        return self.popen.pid

    def stdout_text(self):
        with open(self.stdout_path, errors="replace") as f:
            return f.read()

    def stderr_text(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def wait_for_output(self, pattern, timeout=30.0, stream="stderr"):
        """The first match of regular expression `pattern` in standard error (or stdout)."""
        read = self.stderr_text if stream == "stderr" else self.stdout_text
        return wait_until(lambda: re.search(pattern, read(), re.M), timeout,
                          f"{self.name} printing {pattern!r} on {stream}")

    def running(self):
        return self.popen.poll() is None

    def wait_exit(self, code=None, timeout=30.0):
        """The exit code (negative: the signal); AssertionError when it is not `code`."""
        try:
            result = self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.name} still running after {timeout}s") from None
        if code is not None and result != code:
            raise AssertionError(f"{self.name} exited with {result}, not {code}; standard error:\n"
                                 f"{self.stderr_text()[-4000:]}")
        return result

    def process_tree(self):
        """This process and its descendants (web and network processes included)."""
        return _descendants(self.pid) if self.running() else []

    def signal(self, number):
        if self.running():
            os.killpg(self.pid, number)

    def stop(self, timeout=3.0):
        """Ends the program's process group, politely first."""
        if self.popen.poll() is None:
            for number in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(self.pid, number)
                except ProcessLookupError:
                    break
                try:
                    self.popen.wait(timeout)
                    break
                except subprocess.TimeoutExpired:
                    continue
        else:
            try:  # helpers it left behind in its group
                os.killpg(self.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        return self.popen.wait()


class Harness:
    """See the module text. Attributes: service (StandIn), stubs (Stubs), env, dirs."""

    def __init__(self, screen="1600x1000x24", hosts=SERVICE_HOSTS, keep=None, bus_service_dirs=(),
                 overlays=(), window_manager="openbox"):
        self._screen = screen
        self._window_manager = window_manager
        self._hosts = tuple(hosts)
        self._keep = keep if keep is not None else bool(os.environ.get("BRINDAL_E2E_KEEP"))
        self._bus_service_dirs = tuple(bus_service_dirs)
        self._overlays = tuple(overlays)
        self._namespace = Namespace()
        self._daemons = []  # Programs stopped last, in reverse order
        self._programs = []
        self._tray = None
        self._count = 0
        self._old_sigterm = None
        self._sigterm_set = False
        self.service = None
        self.env = {}

    # Setting up and tearing down.

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="brindal-e2e-")
        if threading.current_thread() is threading.main_thread():
            # A test runner's time-out sends SIGTERM: clean up as after a failure.
            self._old_sigterm = signal.signal(signal.SIGTERM, _terminate)
            self._sigterm_set = True
        try:
            self._set_up()
        except BaseException:
            self._tear_down(failed=True)
            raise
        return self

    def __exit__(self, kind, value, traceback):
        self._tear_down(failed=kind is not None)
        return False

    def _dir(self, *parts, mode=0o755):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, mode=mode, exist_ok=True)
        return path

    def _set_up(self):
        self.home = self._dir("home")
        self.config_home = self._dir("home", ".config")
        self.data_home = self._dir("home", ".local", "share")
        self.cache_home = self._dir("home", ".cache")
        self.runtime_dir = self._dir("runtime", mode=0o700)
        self.logs = self._dir("logs")
        self.shots = self._dir("screenshots")
        self.app_config_dir = os.path.join(self.config_home, APP_ID)

        self._namespace.enter()
        for number, target in enumerate(self._overlays):
            self._namespace.overlay(target, self._dir("overlays", str(number)))
        hosts = os.path.join(self.root, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n")
            f.write("127.0.0.1\t" + " ".join(self._hosts) + "\n")
        self._namespace.bind(hosts, "/etc/hosts")
        self.certificates = make_certificates(self._dir("tls"), list(self._hosts))
        self._namespace.bind(self.certificates.bundle, "/etc/ssl/certs/ca-certificates.crt")

        self.service = StandIn(self.certificates)
        self.service.start()
        self.stubs = Stubs(self._dir("stubs"))
        self.env = {
            "PATH": f"{self.stubs.bin}:{SYSTEM_PATH}",
            "HOME": self.home, "USER": "root", "LOGNAME": "root", "SHELL": "/bin/sh",
            "LANG": "C.UTF-8",
            "XDG_CONFIG_HOME": self.config_home, "XDG_DATA_HOME": self.data_home,
            "XDG_CACHE_HOME": self.cache_home, "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_SESSION_TYPE": "x11", "GDK_BACKEND": "x11",
            # No accessibility bus and no dconf: the session bus activates nothing.
            "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory",
        }
        self._start_bus()
        self._start_display()

    def _start_bus(self):
        socket_path = os.path.join(self.runtime_dir, "bus")
        service_dirs = "".join(f"<servicedir>{d}</servicedir>" for d in self._bus_service_dirs)
        config = os.path.join(self.root, "session-bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    f"<busconfig><type>session</type><listen>unix:path={socket_path}</listen>"
                    f"<auth>EXTERNAL</auth>{service_dirs}"
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')
        bus = self._daemon("dbus-daemon", ["dbus-daemon", "--config-file", config, "--nofork",
                                           "--print-address=1"], stdout=subprocess.PIPE)
        self.bus_address = _read_line(bus.popen.stdout, 10, "dbus-daemon")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def _start_display(self):
        read_end, write_end = os.pipe()
        try:
            self._daemon("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self._screen,
                                  "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            self.display = ":" + _read_line(read_end, 15, "Xvfb")
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.env["DISPLAY"] = self.display
        argv = {"openbox": ["openbox", "--sm-disable"],
                # Xfce's window manager, without its compositor (Xvfb has no GL).
                "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"]}[self._window_manager]
        self._daemon(self._window_manager, argv)
        # A client that maps its window before the window manager runs is left unmanaged.
        wait_until(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout,
                   15, f"{self._window_manager} managing the display")

    def _daemon(self, name, argv, stdout=None, pass_fds=()):
        program = self._spawn(name, argv, None, None, stdout, pass_fds)
        self._daemons.append(program)
        return program

    def _spawn(self, name, argv, env, cwd, stdout=None, pass_fds=()):
        self._count += 1
        base = os.path.join(self.logs, f"{self._count:02d}-{os.path.basename(name)}")
        out_path, err_path = base + ".stdout", base + ".stderr"
        full_env = dict(self.env)
        for key, value in (env or {}).items():
            if value is None:
                full_env.pop(key, None)
            else:
                full_env[key] = value
        # Children die with the test process even when it is killed outright.
        command = ["setpriv", "--pdeathsig", "KILL", "--", *argv]
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            started = time.monotonic()
            popen = subprocess.Popen(command, env=full_env, cwd=cwd or self.home, stdin=subprocess.DEVNULL,
                                     stdout=out if stdout is None else stdout, stderr=err,
                                     pass_fds=pass_fds, start_new_session=True)
        _await_exec(popen)
        return Program(name, list(argv), popen, out_path, err_path, started)

    def _tear_down(self, failed):
        if self._sigterm_set:
            signal.signal(signal.SIGTERM, self._old_sigterm if self._old_sigterm is not None
                          else signal.SIG_DFL)
            self._sigterm_set = False
        problems = []
        if self._tray is not None:
            self._tray.close()
            self._tray = None
        for program in reversed(self._programs + self._daemons):
            try:
                program.stop()
            except Exception as error:  # keep cleaning up
                problems.append(f"stopping {program.name}: {error!r}")
            if program.popen.stdout is not None:
                program.popen.stdout.close()
        self._programs.clear()
        self._daemons.clear()
        if self.service is not None:
            self.service.close()
            self.service = None
        try:
            self._namespace.leave()
        except OSError as error:
            problems.append(f"leaving the namespaces: {error}")
        if failed or self._keep:
            print(f"e2e: kept {self.root}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)
        if problems:
            print("e2e: " + "; ".join(problems), file=sys.stderr)

    # Running programs.

    def launch(self, argv, env=None, cwd=None, name=None):
        """Starts a program in the harness's environment (`env` adds to it; None removes)."""
        argv = [argv] if isinstance(argv, str) else list(argv)
        program = self._spawn(name or argv[0], argv, env, cwd)
        self._programs.append(program)
        return program

    def launch_program(self, args=(), env=None):
        """Starts the program under test (build/brindal-desktop, or $BRINDAL_PROGRAM)."""
        return self.launch([program_path(), *args], env=env, name="brindal-desktop")

    def run(self, argv, env=None, timeout=20.0, input=None):
        """Runs a short command in the harness's environment; its CompletedProcess (text)."""
        full_env = dict(self.env)
        full_env.update({k: v for k, v in (env or {}).items() if v is not None})
        for key in [k for k, v in (env or {}).items() if v is None]:
            full_env.pop(key, None)
        return subprocess.run(argv, env=full_env, cwd=self.home, input=input, capture_output=True,
                              text=True, timeout=timeout,
                              stdin=None if input is not None else subprocess.DEVNULL)

    # The stand-in service and the system browser.

    def wait_for_request(self, predicate=None, timeout=30.0, since=0):
        return self.service.wait_for_request(predicate, timeout, since)

    def opened_urls(self):
        """The URLs handed to the system browser (xdg-open), oldest first."""
        return [call["argv"][1] for call in self.stubs.calls("xdg-open") if len(call["argv"]) > 1]

    def wait_for_opened_url(self, predicate=None, timeout=30.0):
        if isinstance(predicate, str):
            wanted = predicate
            predicate = lambda url: url == wanted  # noqa: E731
        predicate = predicate or (lambda url: True)
        return wait_until(lambda: next((u for u in self.opened_urls() if predicate(u)), None),
                          timeout, f"the system browser being given a URL; given {self.opened_urls()}")

    # The tray.

    def tray(self):
        """A TrayClient over a StatusNotifierWatcher on this session bus (started on first use)."""
        if self._tray is None:
            from sni_watcher import TrayClient
            watcher = self._daemon("sni-watcher", ["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py")],
                                   stdout=subprocess.PIPE)
            if _read_line(watcher.popen.stdout, 10, "the StatusNotifierWatcher") != "ready":
                raise RuntimeError("the StatusNotifierWatcher did not start")
            self._tray = TrayClient(self.bus_address)
        return self._tray

    # The display.

    def xdotool(self, *args, check=True):
        result = self.run(["xdotool", *map(str, args)], timeout=15)
        if check and result.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(map(str, args))} failed: {result.stderr.strip()}")
        return result.stdout

    def search_windows(self, pattern, visible=True):
        """Ids of windows whose name matches regular expression `pattern`, tray icons left out."""
        options = ["--onlyvisible"] if visible else []
        found = [int(w) for w in self.xdotool("search", *options, "--name", pattern, check=False).split()]
        return [w for w in found if not self._is_embedded(w)]

    def _is_embedded(self, window):
        """Whether the window is an XEmbed client: the tray icon's own window, named as the program is."""
        return "_XEMBED_INFO(" in self.run(["xprop", "-id", str(window), "_XEMBED_INFO"]).stdout

    def wait_for_window(self, title=None, pattern=None, timeout=45.0, visible=True):
        """The id of a window named exactly `title` (or matching `pattern`)."""
        pattern = pattern if pattern is not None else f"^{re.escape(title)}$"
        windows = wait_until(lambda: self.search_windows(pattern, visible), timeout,
                             f"a window named {title if title is not None else pattern!r}")
        return windows[0]

    def window_name(self, window):
        return self.xdotool("getwindowname", window).rstrip("\n")

    def key(self, *keys, window=None):
        """Presses keys such as "ctrl+shift+space" in the active (or the given) window."""
        if window is not None:
            self.windowactivate(window)
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text, window=None):
        if window is not None:
            self.windowactivate(window)
        self.xdotool("type", "--delay", "20", text)

    def windowactivate(self, window):
        self.xdotool("windowactivate", "--sync", window)

    def windowmove(self, window, x, y):
        self.xdotool("windowmove", "--sync", window, x, y)

    def windowsize(self, window, width, height):
        self.xdotool("windowsize", "--sync", window, width, height)

    def getactivewindow(self):
        """The active window's id, or None."""
        out = self.xdotool("getactivewindow", check=False).strip()
        return int(out) if out.isdigit() else None

    def getwindowgeometry(self, window):
        """(x, y, width, height) of a window."""
        values = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window).split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def screenshot(self, name=None, window="root"):
        """A PNG of the screen (or one window) in the harness's screenshot folder; its path."""
        self._count += 1
        path = os.path.join(self.shots, f"{name or 'screen'}-{self._count:02d}.png")
        result = self.run(["import", "-window", str(window), path], timeout=20)
        if result.returncode != 0:
            raise RuntimeError(f"import failed: {result.stderr.strip()}")
        return path

    def distinct_colors(self, path):
        """How many different colours an image has (1: blank)."""
        return int(self.run(["identify", "-format", "%k", path]).stdout.strip())
