#!/usr/bin/python3
"""Watches the first frames of the next top-level window on the display.

    frames.py [--timeout S] [--box N]

Run it (on $DISPLAY) before starting a program: it paints the root window a
colour of its own, waits for a new client window of the window manager,
then reads the screen in a box around that window's centre as fast as the
X server answers until the box shows light drawing (text or a mark), and
prints one JSON object on standard output:

    mapped      monotonic time the window was first found mapped
    first_frame time of the first sample that is not the root's colour
    first_dark  time of the first sample whose ground is dark (a page's
                dark background, or a window that paints one itself)
    content     time of the first sample with light drawing in it
    lightest    the lightest median (0-255 luminance) of any sample from
                first_frame until content: the ground the window showed
    samples     how many samples were read

With --until R,G,B it goes on past the content until the box's median is
that colour (a later page's own), and adds:

    reached     time of the first sample of that colour, or null
and lightest then spans every sample from first_frame until reached.

Times are time.monotonic() (CLOCK_MONOTONIC), so a parent can subtract its
own exec time. A separate process, so that sampling never takes the
interpreter lock from a harness's stand-in service.
"""

import argparse
import ctypes
import ctypes.util
import json
import sys
import time

ROOT_COLOUR = (0x80, 0x00, 0x80)  # a purple no window here paints
LIGHT = 160  # luminance of text and the mark on a dark ground
DARK = 64  # a median below this is a dark ground
LIGHT_PIXELS = 12  # that many light pixels in the box: content shows


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


ZPixmap = 2
IsViewable = 2
AllPlanes = ctypes.c_ulong(0xFFFFFFFF)
XA_WINDOW = 33


class Screen:
    def __init__(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetSubImage.restype = ctypes.POINTER(XImage)
        x.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(XImage),
                                   ctypes.c_int, ctypes.c_int]
        x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display")
        # A window that goes away between two requests must not end us.
        self._ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(ctypes.cast(self._ignore, ctypes.c_void_p))
        self.root = x.XDefaultRootWindow(self.display)
        self.client_list = x.XInternAtom(self.display, b"_NET_CLIENT_LIST", 0)
        self.image = None

    def paint_root(self, rgb):
        r, g, b = rgb
        self.x.XSetWindowBackground(self.display, self.root, (r << 16) | (g << 8) | b)
        self.x.XClearWindow(self.display, self.root)
        self.x.XSync(self.display, 0)

    def clients(self):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.display, self.root, self.client_list, 0, 4096, 0, XA_WINDOW,
                                     ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count),
                                     ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
            return set()
        windows = set(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count.value])
        self.x.XFree(data)
        return windows

    def viewable_area(self, window):
        """(x, y, width, height) on the root of a viewable window, else None."""
        attributes = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return None
        if attributes.map_state != IsViewable:
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                     ctypes.byref(child))
        return x.value, y.value, attributes.width, attributes.height

    def sample(self, x, y, size):
        """The luminances (0-255) of a size x size box of the screen."""
        if self.image is None:
            self.image = self.x.XGetImage(self.display, self.root, x, y, size, size, AllPlanes, ZPixmap)
        else:
            self.x.XGetSubImage(self.display, self.root, x, y, size, size, AllPlanes, ZPixmap, self.image, 0, 0)
        image = self.image.contents
        raw = ctypes.string_at(image.data, image.bytes_per_line * size)
        # 32 bits per pixel, blue first (the only layout Xvfb's depth 24 gives).
        blue, green, red = raw[0::4], raw[1::4], raw[2::4]
        return red, green, blue


def luminance(r, g, b):
    return (r * 299 + g * 587 + b * 114) // 1000


def near(colour, wanted, within=6):
    return all(abs(a - b) <= within for a, b in zip(colour, wanted))


def watch(timeout, box, until=None):
    screen = Screen()
    screen.paint_root(ROOT_COLOUR)
    before = screen.clients()
    deadline = time.monotonic() + timeout
    result = {"mapped": None, "first_frame": None, "first_dark": None, "content": None, "lightest": None, "samples": 0}
    if until is not None:
        result["reached"] = None
    window = None

    def done():
        return result["content"] is not None if until is None else result["reached"] is not None

    while time.monotonic() < deadline and not done():
        if window is None:
            fresh = screen.clients() - before
            if not fresh:
                time.sleep(0.001)
                continue
            window = min(fresh)
        area = screen.viewable_area(window)
        if area is None:
            continue
        now = time.monotonic()
        if result["mapped"] is None:
            result["mapped"] = now
        x, y, width, height = area
        size = max(8, min(box, width, height))
        red, green, blue = screen.sample(x + (width - size) // 2, y + (height - size) // 2, size)
        result["samples"] += 1
        lum = sorted(luminance(r, g, b) for r, g, b in zip(red[::7], green[::7], blue[::7]))
        median = lum[len(lum) // 2]
        mr, mg, mb = sorted(red)[len(red) // 2], sorted(green)[len(green) // 2], sorted(blue)[len(blue) // 2]
        if result["first_frame"] is None:
            if (mr, mg, mb) == ROOT_COLOUR:
                continue
            result["first_frame"] = now
        if result["first_dark"] is None and median < DARK:
            result["first_dark"] = now
        if until is not None and near((mr, mg, mb), until):
            result["reached"] = now
            continue
        result["lightest"] = median if result["lightest"] is None else max(result["lightest"], median)
        light = sum(1 for r, g, b in zip(red, green, blue) if luminance(r, g, b) >= LIGHT)
        if light >= LIGHT_PIXELS and median < LIGHT and result["content"] is None:
            result["content"] = now
    return result


def launch_watched(h, argv, env=None, name=None, timeout=30.0, watch=()):
    """Starts `argv` in harness `h` under a watcher (given `watch` options); (program, the watcher's result)."""
    import os
    from harness import wait_until
    watcher = h.launch(["/usr/bin/python3", os.path.abspath(__file__), "--timeout", str(timeout), *watch],
                       name="frames")
    wait_until(lambda: watcher.stdout_text().startswith("ready"), 10, "the frame watcher starting")
    program = h.launch(argv, env=env, name=name)
    watcher.wait_exit(0, timeout=timeout + 10)
    return program, json.loads(watcher.stdout_text().splitlines()[1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--box", type=int, default=240, help="side of the sampled box, pixels")
    parser.add_argument("--until", help="R,G,B: watch on until the box shows this colour")
    options = parser.parse_args()
    until = tuple(int(v) for v in options.until.split(",")) if options.until else None
    print("ready", flush=True)
    print(json.dumps(watch(options.timeout, options.box, until)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
