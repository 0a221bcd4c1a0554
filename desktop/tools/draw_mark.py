#!/usr/bin/python3
"""Draws the product's mark into the program's raster images.

    draw_mark.py tray-images OUTPUT.cpp   the two tray images
    draw_mark.py window-icon OUTPUT.cpp   the default window icon
    draw_mark.py bundle-icons             desktop/icons/, which packaging ships

The build runs the first two; the bundle icons are committed, so run the last
by hand after changing the drawing. Needs nothing but the Python standard
library.

The mark is the shell page's drawing on its 100 x 100 view box: a bar with
round ends, two curves that meet like a funnel, and a round-capped stem.
Each pixel's alpha comes from its signed distance to the outline, ramping
down over `soft` pixels and reaching zero `reach` pixels outside it; the
small images use a wide ramp, which keeps them soft-edged at tray size.
"""

import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def cubic(p0, p1, p2, p3, steps=48):
    points = []
    for k in range(steps + 1):
        t = k / steps
        u = 1 - t
        points.append(tuple(u ** 3 * p0[i] + 3 * u * u * t * p1[i] + 3 * u * t * t * p2[i] + t ** 3 * p3[i]
                            for i in range(2)))
    return points


LEFT_CURVE = cubic((30, 29), (30, 41), (42, 58), (50, 70))
RIGHT_CURVE = cubic((70, 29), (70, 41), (58, 58), (50, 70))
STEM = [(50, 69), (50, 85)]
STROKE_HALF_WIDTH = 8.5 / 2
STEM_HALF_WIDTH = 10 / 2


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def polyline_distance(px, py, points):
    return min(segment_distance(px, py, *points[i], *points[i + 1]) for i in range(len(points) - 1))


def rounded_rect_distance(px, py, x, y, w, h, r):
    qx = abs(px - (x + w / 2)) - w / 2 + r
    qy = abs(py - (y + h / 2)) - h / 2 + r
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def coverage(distance, reach, soft):
    return max(0.0, min(1.0, (reach - distance) / soft))


def draw(size, view, reach, soft):
    """Per pixel (ink alpha, stem alpha); `view` is (x, y, width) of the square view box."""
    vx, vy, vw = view
    scale = vw / size
    pixels = []
    for row in range(size):
        for col in range(size):
            x = vx + (col + 0.5) * scale
            y = vy + (row + 0.5) * scale
            ink = min(rounded_rect_distance(x, y, 9, 16, 82, 9, 4.5),
                      polyline_distance(x, y, LEFT_CURVE) - STROKE_HALF_WIDTH,
                      polyline_distance(x, y, RIGHT_CURVE) - STROKE_HALF_WIDTH)
            stem = polyline_distance(x, y, STEM) - STEM_HALF_WIDTH
            pixels.append((coverage(ink / scale, reach, soft), coverage(stem / scale, reach, soft)))
    return pixels


def paint(pixels, ink, ink_edge, stem, stem_over_ink):
    """Straight-alpha RGBA: the stem lies over the ink; where both show, the stem takes its blended tone."""
    out = bytearray()
    for i, s in pixels:
        alpha = round((s + i * (1 - s)) * 255)
        if alpha == 0:
            out += bytes(4)
            continue
        if s > 0:
            colour = stem_over_ink if i > 0 else stem
        else:
            colour = ink if alpha == 255 else ink_edge
        out += bytes(colour) + bytes([alpha])
    return bytes(out)


def centred_view(size, width, centre_row):
    """A view box `width` wide whose point (50, 53), the mark's middle, falls on (size / 2, centre_row)."""
    scale = width / size
    return (50 - size / 2 * scale, 53 - centre_row * scale, width)


def png(rgba, size):
    rows = b"".join(b"\0" + rgba[r * size * 4:(r + 1) * size * 4] for r in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(images):
    """Windows icon with PNG entries; `images` is [(size, png bytes)]."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    data = b""
    for size, blob in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + directory + data


def icns(entries):
    """Apple icon with PNG entries; `entries` is [(four-letter type, png bytes)]."""
    body = b"".join(kind + struct.pack(">I", 8 + len(blob)) + blob for kind, blob in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def cpp_array(name, data):
    lines = []
    for start in range(0, len(data), 16):
        lines.append("    " + " ".join("0x%02x," % b for b in data[start:start + 16]))
    return "const std::array<uint8_t, %d> %s = {\n%s\n};\n" % (len(data), name, "\n".join(lines))


def write(relative, data):
    path = os.path.join(ROOT, relative)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)


GENERATED = "// Generated by desktop/tools/draw_mark.py; do not edit.\n// clang-format off\n"

INK_ON_LIGHT = (9, 9, 11)
INK_ON_DARK = (249, 251, 246)


def tray_images_source():
    tray = draw(64, centred_view(64, 106, 33.75), reach=1.3, soft=2.9)
    light = paint(tray, INK_ON_LIGHT, INK_ON_LIGHT, (148, 180, 39), (142, 172, 37))
    dark = paint(tray, INK_ON_DARK, INK_ON_DARK, (213, 255, 74), (223, 255, 78))
    return (GENERATED + '#include "main/tray_images.h"\n\nnamespace brindal::app {\n\n' +
            cpp_array("TRAY_ICON_LIGHT_THEME", light) + "\n" + cpp_array("TRAY_ICON_DARK_THEME", dark) +
            "\n}  // namespace brindal::app\n")


def window_icon():
    return paint(draw(32, centred_view(32, 100, 16.75), reach=1.02, soft=1.84),
                 (9, 9, 11), (10, 10, 12), (150, 183, 39), (150, 183, 39))


def window_icon_source():
    return (GENERATED + '#include "context/window_icon.h"\n\nnamespace brindal::context {\n\n' +
            cpp_array("WINDOW_ICON_RGBA", window_icon()) + "\n}  // namespace brindal::context\n")


# The launcher icon: the shell page's light mark on a plate of its background
# with a lighter rim, so that it reads on light and dark panels alike. The
# plate and the mark's place on it, on the 100 x 100 view box.
PLATE = (6, 6, 88, 88, 20)
PLATE_FILL = (9, 9, 11)
PLATE_RIM = (58, 58, 66)
PLATE_RIM_WIDTH = 1.5
MARK_SCALE = 0.64
MARK_SCALE_SMALL = 0.74  # at 32 px, where the strokes would be thinner than a pixel
MARK_CENTRE = (50, 50.5)
PAGE_INK = (245, 247, 242)
PAGE_ACCENT = (214, 255, 75)


def over(under, colour, alpha):
    """`colour` at `alpha` over the straight-alpha pixel `under` (r, g, b, a in 0..1)."""
    ua = under[3]
    a = alpha + ua * (1 - alpha)
    if a == 0:
        return (0, 0, 0, 0)
    rgb = tuple((colour[i] * alpha + under[i] * ua * (1 - alpha)) / a for i in range(3))
    return rgb + (a,)


def launcher_icon(size, scale=MARK_SCALE):
    px = size / 100  # pixels per view-box unit
    rim = max(1.0, PLATE_RIM_WIDTH * px)
    out = bytearray()
    for row in range(size):
        for col in range(size):
            x = (col + 0.5) / px
            y = (row + 0.5) / px
            plate = rounded_rect_distance(x, y, *PLATE) * px
            pixel = over((0, 0, 0, 0), PLATE_FILL, coverage(plate, 0.5, 1.0))
            pixel = over(pixel, PLATE_RIM, coverage(plate, 0.5, 1.0) * coverage(-plate, rim + 0.5, 1.0))
            mx = MARK_CENTRE[0] + (x - 50) / scale
            my = MARK_CENTRE[1] + (y - 50) / scale
            ink = min(rounded_rect_distance(mx, my, 9, 16, 82, 9, 4.5),
                      polyline_distance(mx, my, LEFT_CURVE) - STROKE_HALF_WIDTH,
                      polyline_distance(mx, my, RIGHT_CURVE) - STROKE_HALF_WIDTH)
            stem = polyline_distance(mx, my, STEM) - STEM_HALF_WIDTH
            pixel = over(pixel, PAGE_INK, coverage(ink * scale * px, 0.5, 1.0))
            pixel = over(pixel, PAGE_ACCENT, coverage(stem * scale * px, 0.5, 1.0))
            out += bytes(round(c) for c in pixel[:3]) + bytes([round(pixel[3] * 255)])
    return png(bytes(out), size)


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def launcher_icon_svg():
    x, y, w, h, r = PLATE
    inset = PLATE_RIM_WIDTH / 2
    ink, accent = hex_colour(PAGE_INK), hex_colour(PAGE_ACCENT)
    curve = 'fill="none" stroke="%s" stroke-width="8.5" stroke-linecap="round"' % ink
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100">\n'
            '  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s" stroke="%s" stroke-width="%g"/>\n'
            % (x + inset, y + inset, w - 2 * inset, h - 2 * inset, r - inset, hex_colour(PLATE_FILL),
               hex_colour(PLATE_RIM), PLATE_RIM_WIDTH) +
            '  <g transform="translate(50 50) scale(%g) translate(%g %g)">\n' % (MARK_SCALE, -MARK_CENTRE[0],
                                                                              -MARK_CENTRE[1]) +
            '    <rect x="9" y="16" width="82" height="9" rx="4.5" fill="%s"/>\n' % ink +
            '    <path d="M30 29 C30 41, 42 58, 50 70" %s/>\n' % curve +
            '    <path d="M70 29 C70 41, 58 58, 50 70" %s/>\n' % curve +
            '    <path d="M50 69 L50 85" fill="none" stroke="%s" stroke-width="10" stroke-linecap="round"/>\n'
            % accent +
            '  </g>\n</svg>\n')


def bundle_icons():
    icon32 = launcher_icon(32, MARK_SCALE_SMALL)
    large = {size: launcher_icon(size) for size in (128, 256)}
    write("desktop/icons/icon.svg", launcher_icon_svg())
    write("desktop/icons/32x32.png", icon32)
    write("desktop/icons/128x128.png", large[128])
    write("desktop/icons/128x128@2x.png", large[256])
    write("desktop/icons/icon.ico", ico([(32, icon32), (128, large[128]), (256, large[256])]))
    write("desktop/icons/icon.icns", icns([(b"icp5", icon32), (b"ic07", large[128]), (b"ic08", large[256]),
                                           (b"ic13", large[256])]))


SOURCES = {"tray-images": tray_images_source, "window-icon": window_icon_source}


def main(argv):
    if len(argv) == 3 and argv[1] in SOURCES:
        write(argv[2], SOURCES[argv[1]]())
    elif len(argv) == 2 and argv[1] == "bundle-icons":
        bundle_icons()
    else:
        sys.stderr.write("usage: draw_mark.py tray-images OUTPUT.cpp | window-icon OUTPUT.cpp | bundle-icons\n")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
