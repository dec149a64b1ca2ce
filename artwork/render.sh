#!/usr/bin/env bash
# Renders artwork/frontpanel.svg to the PNG that the editor embeds, then
# checks the result: 1368 x 544 pixels, 8-bit RGBA, alpha 255 everywhere,
# and the labels actually drawn in white.
#
# The build never runs this: the rendered PNG is committed next to the SVG.
# Run it by hand after changing the SVG:   bash artwork/render.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
svg="$here/frontpanel.svg"
png="$here/resource_GUIEditor_equalizzatore28agoV2.png"
width=1368
height=544

# Tools, all from Debian: rsvg-convert (librsvg2-bin), ImageMagick, and the
# DejaVu Sans font (fonts-dejavu-core) that the SVG names for its text.
# Use ImageMagick from /usr/bin explicitly, ahead of any other "convert".
convert=/usr/bin/convert
identify=/usr/bin/identify
need=()
command -v rsvg-convert >/dev/null 2>&1 || need+=(librsvg2-bin)
[ -x "$convert" ] && [ -x "$identify" ] || need+=(imagemagick)
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] || need+=(fonts-dejavu-core)
command -v fc-match >/dev/null 2>&1 || need+=(fontconfig)
if [ ${#need[@]} -gt 0 ]; then
    echo "render.sh: installing ${need[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

fail() { echo "render.sh: FAILED: $*" >&2; exit 1; }

# The text must come out in DejaVu Sans, not in some fallback face.
font="$(fc-match -f '%{file}' 'DejaVu Sans')"
[ "$(basename "$font")" = "DejaVuSans.ttf" ] || fail "'DejaVu Sans' resolves to '$font'"
font_bold="$(fc-match -f '%{file}' 'DejaVu Sans:bold')"
[ "$(basename "$font_bold")" = "DejaVuSans-Bold.ttf" ] || fail "'DejaVu Sans:bold' resolves to '$font_bold'"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# 1. SVG -> PNG at exactly the picture size.
rsvg-convert --width "$width" --height "$height" --format png \
    --output "$tmp/raw.png" "$svg"

# 2. Force an 8-bit RGBA PNG (colour type 6) with every pixel opaque, and drop
#    time stamps and other metadata so the same SVG always gives the same bytes.
"$convert" "$tmp/raw.png" -background '#615F65' -alpha remove -alpha set \
    -depth 8 -strip -define png:exclude-chunks=date,time \
    "PNG32:$tmp/out.png"

# 3. Checks.
read -r w h depth <<<"$("$identify" -format '%w %h %z' "$tmp/out.png")"
[ "$w" = "$width" ] && [ "$h" = "$height" ] || fail "size is ${w}x${h}, want ${width}x${height}"
[ "$depth" = "8" ] || fail "bit depth is $depth, want 8"

ihdr="$("$identify" -verbose "$tmp/out.png" | grep -E 'png:IHDR\.(color_type|bit_depth)' || true)"
grep -q 'color_type: 6' <<<"$ihdr" || fail "PNG colour type is not RGBA: $ihdr"
grep -q 'bit_depth: 8' <<<"$ihdr" || fail "PNG bit depth is not 8: $ihdr"

# The header bytes themselves: bit depth at offset 24, colour type at 25.
hdr="$(od -An -tu1 -j24 -N2 "$tmp/out.png" | tr -s ' ' | sed 's/^ //')"
[ "$hdr" = "8 6" ] || fail "IHDR depth/colour type is '$hdr', want '8 6'"

alpha_min="$("$convert" "$tmp/out.png" -alpha extract -format '%[fx:minima]' info:)"
[ "$alpha_min" = "1" ] || fail "picture is not fully opaque (minimum alpha $alpha_min)"

# Every label must have left white pixels where it belongs
# (regions as picture pixels: width x height + left + top).
check_white() { # name geometry
    local max
    max="$("$convert" "$tmp/out.png" -crop "$2" +repage -colorspace Gray -format '%[fx:maxima]' info:)"
    awk -v m="$max" 'BEGIN { exit !(m > 0.9) }' || fail "no white text/icon found for '$1' at $2 (max $max)"
}
for cx in 197 414 632 849; do
    check_white "band icon at x $cx"  "70x24+$((cx - 35))+37"
    check_white "band name at x $cx"  "90x14+$((cx - 45))+62"
    check_white "Gain at x $cx"       "60x14+$((cx - 30))+252"
    check_white "Mid-Side at x $cx"   "90x14+$((cx - 45))+442"
done
check_white "VelmoraEQ" "190x36+1102+408"
check_white "by Oskerwand" "130x18+1102+458"

# Nothing may be drawn where the meters sit: both meter rectangles must be
# plain background (no outline or text colour inside them).
for mx in 1076 1178; do
    g="$("$convert" "$tmp/out.png" -crop "46x254+$mx+66" +repage -colorspace Gray -format '%[fx:maxima]' info:)"
    awk -v m="$g" 'BEGIN { exit !(m < 0.45) }' || fail "drawing inside the meter at x $mx (max $g)"
done

mv "$tmp/out.png" "$png"
echo "render.sh: wrote $(basename "$png"): ${w}x${h}, 8-bit RGBA, opaque, $(stat -c %s "$png") bytes"
