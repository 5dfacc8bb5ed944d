#!/usr/bin/env bash
# Draws the program's icon from the start figure (Radius 90, phases 1 and 1, Degree 1, Density 16,
# Gravity 0): figures.svg, and figures.png at 256x256 from it with rsvg-convert (librsvg2-bin).
#   data/make-icon.sh [OUT_DIR]   (default: the folder of this script)
# Both files are committed; run this again only to change the drawing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here}"

# The window's coordinates are kept; the view box frames the red half circle round (640, 250) and
# the white tangent and cotangent points nearest to it. Points outside the frame are left out.
LC_ALL=C awk '
function inside(x, y) { return x > 296 && x < 754 && y > 136 && y < 594 }
BEGIN {
    pi = atan2(0, -1)
    radius = 90; degree = 1; density = 16
    n = int(2 * radius * pi / density + 0.5)
    printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\""
    print " viewBox=\"290 130 470 470\">"
    print "  <rect x=\"290\" y=\"130\" width=\"470\" height=\"470\" rx=\"48\" fill=\"#000000\"/>"
    print "  <g fill=\"#ff0000\">"
    for (i = 0; i < n; i++) {
        t = pi * i * degree / n
        x = 640 + radius * sin(t)
        y = 250 + radius * cos(t)
        printf "    <circle cx=\"%.1f\" cy=\"%.1f\" r=\"5.5\"/>\n", x, y
    }
    print "  </g>"
    print "  <g fill=\"#ffffff\">"
    for (i = 0; i < n; i++) {
        t = pi * i * degree / n
        x = 250 + radius * sin(t - 1) / cos(t - 1) + 200
        y = 640 + radius * cos(t - 1) / sin(t - 1) - 180
        if (inside(x, y))
            printf "    <circle cx=\"%.1f\" cy=\"%.1f\" r=\"5.5\"/>\n", x, y
    }
    print "  </g>"
    print "</svg>"
}' > "$out/figures.svg"

rsvg-convert --width 256 --height 256 --format png --output "$out/figures.png" "$out/figures.svg"
