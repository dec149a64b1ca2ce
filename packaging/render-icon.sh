#!/usr/bin/env bash
# Renders the application icon's PNG sizes from velmoraeq.svg (needs rsvg-convert,
# Debian package librsvg2-bin). The PNGs are committed; the build does not run this.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 128 256; do
    mkdir -p "icons/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" velmoraeq.svg -o "icons/${size}x${size}/velmoraeq.png"
done
