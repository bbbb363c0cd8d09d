#!/usr/bin/env bash
# Makes vorn.png (128x128) from vorn.svg with rsvg-convert (Debian 12's
# librsvg2-bin 2.54). Rerun it after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert --width 128 --height 128 --format png --output vorn.png vorn.svg
