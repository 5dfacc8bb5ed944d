#!/usr/bin/env python3
"""The "View Normal" sweep as a user might write it with numpy: float64 arithmetic, each
PlotFigure call vectorised over its samples, the calls and each call's pixels written in the
literal order. The yardstick figures-render is measured against (docs/performance.md); it is not
exact, since float64 is not the 80-bit arithmetic of the literal loops.

    python3 bench/numpy_sweep.py [--radius N] [--phase-x N] [--phase-y N] [--degree N]
                                 [--density N] [--gravity N] [--size WxH] --out FILE.ppm
                                 [--compare OTHER.ppm]

--compare counts the pixels that differ from another binary PPM of the same size (such as
figures-render's picture of the same sweep) and prints the count.
"""

import argparse
import sys

import numpy as np

RED = 0x0000FF  # colours as 0x00BBGGRR
WHITE = 0xFFFFFF


def int32(v):
    """An Integer expression's value: its low 32 bits, signed."""
    return ((v + 2**31) % 2**32) - 2**31


def shifted(values, shift):
    """Int64 shr Shift cut to an Integer: the count's low byte; 64 to 127 clears, 32 to 63
    shifts by itself, any other byte by its low five bits; the shift is logical."""
    byte = shift % 256
    if 64 <= byte < 128:
        return np.zeros_like(values, dtype=np.int64)
    bits = byte if byte < 64 else byte % 32
    u = values.view(np.uint64) >> np.uint64(bits)
    return (u & np.uint64(0xFFFFFFFF)).astype(np.int64).astype(np.uint32).view(np.int32).astype(
        np.int64)


def plot_figure(canvas, shift, color, radius, phase_x, phase_y, degree, density):
    """One PlotFigure call; returns an error message, or None."""
    height, width = canvas.shape
    with np.errstate(all="ignore"):
        q = 2 * radius * np.pi / density if density != 0 else np.nan
        if not np.isfinite(q):
            return "Floating point division by zero." if radius != 0 else "Invalid floating point operation."
        n = int32(int(np.rint(q)))
        if n < 1:
            return None
        i = np.arange(n, dtype=np.float64)
        s = i * degree / n
        t = np.pi * s
        x1 = np.rint(640 + radius * np.sin(t / phase_x))
        y1 = np.rint(250 + radius * np.cos(t / phase_y))
        x2 = np.rint(250 + radius * np.tan(t - phase_x))
        tangent = np.tan(t - phase_y)
        y2 = np.rint(640 + radius * (1 / tangent))
    # The first sample whose coordinates cannot be rounded ends the call after the ones before it.
    limit = 2.0**63
    bad = ~((np.abs(x1) < limit) & (np.abs(y1) < limit) & (np.abs(x2) < limit)
            & (np.abs(y2) < limit) & (tangent != 0))
    error = None
    if bad.any():
        first = int(np.argmax(bad))
        error = ("Floating point division by zero." if tangent[first] == 0
                 and np.abs(x1[first]) < limit and np.abs(y1[first]) < limit
                 and np.abs(x2[first]) < limit else "Invalid floating point operation.")
        x1, y1, x2, y2 = x1[:first], y1[:first], x2[:first], y2[:first]
    px1 = shifted(x1.astype(np.int64), shift)
    py1 = shifted(y1.astype(np.int64), shift)
    px2 = int32(shifted(x2.astype(np.int64), shift) + 200)
    py2 = int32(shifted(y2.astype(np.int64), shift) - 180)
    # Each sample's coloured pixel, then its white one, in sample order: the last write wins.
    xs = np.empty(2 * len(px1), dtype=np.int64)
    ys = np.empty_like(xs)
    colors = np.empty(len(xs), dtype=np.uint32)
    xs[0::2], xs[1::2] = px1, px2
    ys[0::2], ys[1::2] = py1, py2
    colors[0::2], colors[1::2] = color, WHITE
    visible = (xs >= 0) & (xs < width) & (ys >= 0) & (ys < height)
    xs, ys, colors = xs[visible], ys[visible], colors[visible]
    # Assigned at once, as a user would write it: numpy stores repeated indices in order in
    # practice (the last write wins), though it does not promise to; --compare shows any effect.
    canvas[ys, xs] = colors
    return error


def view_normal(canvas, v1, v2, v3, v4, v5, v6):
    """The six loops of "View Normal": PlotFigure(V6*k6, clRed, 640, 250, k1, k2, k3, k4, V5*k5)."""
    for k1 in range(1, v1 + 1):
        for k2 in range(1, v2 + 1):
            for k3 in range(1, v3 + 1):
                for k4 in range(1, v4 + 1):
                    for k5 in range(1, v5 + 1):
                        for k6 in range(1, v5 + 1):
                            error = plot_figure(canvas, int32(v6 * k6), RED, float(k1), float(k2),
                                                float(k3), float(k4), float(int32(v5 * k5)))
                            if error:
                                return error
    return None


def write_ppm(path, canvas):
    height, width = canvas.shape
    rgb = np.empty((height, width, 3), dtype=np.uint8)
    rgb[..., 0] = canvas & 0xFF
    rgb[..., 1] = (canvas >> 8) & 0xFF
    rgb[..., 2] = (canvas >> 16) & 0xFF
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(rgb.tobytes())


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(path + ": not a binary PPM of 8-bit samples")
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(fields[4][:width * height * 3], dtype=np.uint8)
    return pixels.reshape(height, width, 3)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for name, default in (("radius", 90), ("phase-x", 1), ("phase-y", 1), ("degree", 1),
                          ("density", 16), ("gravity", 0)):
        p.add_argument("--" + name, type=int, default=default)
    p.add_argument("--size", default="1280x800")
    p.add_argument("--out", required=True)
    p.add_argument("--compare")
    a = p.parse_args()
    width, height = (int(x) for x in a.size.split("x"))
    canvas = np.zeros((height, width), dtype=np.uint32)
    error = view_normal(canvas, a.radius, a.phase_x, a.phase_y, a.degree, a.density, a.gravity)
    if error:
        print(error, file=sys.stderr)
    write_ppm(a.out, canvas)
    if a.compare:
        ours, theirs = read_ppm(a.out), read_ppm(a.compare)
        if ours.shape != theirs.shape:
            sys.exit("the pictures differ in size")
        print("%d pixels differ" % int(np.any(ours != theirs, axis=2).sum()))
    return 1 if error else 0


if __name__ == "__main__":
    sys.exit(main())
