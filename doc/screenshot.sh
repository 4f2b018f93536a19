#!/bin/sh
# Renders a page of the demo (make demo first) in headless Chromium into a PNG
# for the README. Chromium is needed only here, never to build or test.
#   sh doc/screenshot.sh [PAGE.HTM] [OUT.png]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
page=${1:-$here/../build/demo/FBB/USERS/HTML/YAPP.HTM}
out=${2:-$here/demo-root-page.png}
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] || { echo "no chromium on PATH (set CHROMIUM)" >&2; exit 1; }
[ -f "$page" ] || { echo "no page at $page: run make demo first" >&2; exit 1; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
sandbox=""
[ "$(id -u)" = 0 ] && sandbox="--no-sandbox"  # Chromium refuses to start as root otherwise
"$browser" --headless --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$profile" $sandbox --hide-scrollbars --window-size=900,420 \
  --screenshot="$out" "file://$(cd "$(dirname "$page")" && pwd)/$(basename "$page")" 2>/dev/null
echo "$out"
