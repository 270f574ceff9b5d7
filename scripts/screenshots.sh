#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the README's pictures from the real program, as PNG files in docs/screenshots/:
#   window-panel.png, window-question.png, window-verdict.png, window-report.png
#       the game's window (`zunktriv --window`) under an X server of its own (Xvfb);
#   terminal-question.png   the game in xterm under the same X server;
#   browser-page.png        the web page (build-web/zunktriv.html) in headless Chromium, when
#                           `make web` has built it.
# Each game plays a fresh copy of the demo set, so no question file of the player's is touched.
# The PNGs are optimised losslessly (optipng). Run it again whenever the screens change.
#
# Usage: scripts/screenshots.sh [BUILD_DIR [OUT_DIR]]   (default: build, docs/screenshots)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-$here/docs/screenshots}
game=$build/bin/zunktriv
demo=$build/data/ZUNKTRIV.dat
for tool in Xvfb xdotool xwd convert optipng xterm; do
  command -v "$tool" >/dev/null || { echo "screenshots: no $tool; run: scripts/setup.sh" >&2; exit 1; }
done
[ -x "$game" ] && [ -f "$demo" ] || { echo "screenshots: build the game first (make build)" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf -- "$work"
}
trap cleanup EXIT

# An X server of our own on the first free display, large enough for the window's default size.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 -u "$fd" display_number || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display_number

# Waits for a window of `class`, prints its id.
window_of() {
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --class "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "screenshots: no window of class $1 appeared" >&2
  return 1
}
# Saves window `id` as OUT_DIR/NAME.png, optimised.
shot() {
  xwd -silent -id "$1" | convert xwd:- -strip "png:$out/$2.png"
  optipng -quiet -o5 "$out/$2.png"
  echo "screenshots: $out/$2.png ($(du -k "$out/$2.png" | cut -f1) KiB)"
}
# The same for a screen with blinking text: of four pictures a blink phase apart (the VGA blinks
# at about 2 Hz), the one with the most detail, which shows the text lit.
shot_blinking() {
  local best=0 size
  for i in 1 2 3 4; do
    xwd -silent -id "$1" | convert xwd:- -strip "png:$work/blink$i.png"
    size=$(stat -c %s "$work/blink$i.png")
    [ "$size" -gt "$best" ] && best=$size && cp "$work/blink$i.png" "$out/$2.png"
    sleep 0.12
  done
  optipng -quiet -o5 "$out/$2.png"
  echo "screenshots: $out/$2.png ($(du -k "$out/$2.png" | cut -f1) KiB)"
}
keys() { xdotool key --delay 40 "$@"; }

# The window: category panel, a question, its verdict, the score report.
mkdir -p "$work/window" && cp "$demo" "$work/window/ZUNKTRIV.dat"
(cd "$work/window" && HOME=$work XDG_DATA_HOME=$work/xdg exec "$game" --window) \
  >"$work/window.log" 2>&1 &
pids+=($!)
id=$(window_of zunktriv)
sleep 1.5 && shot "$id" window-panel
keys space && sleep 1 && shot "$id" window-question
keys Return && sleep 1.5 && shot_blinking "$id" window-verdict
keys space && sleep 1 && keys Escape && sleep 1 && shot "$id" window-report
keys q

# The terminal: xterm at 80x25 in the PC's own font (Debian's fonts-pc), 256 colours.
mkdir -p "$work/term" && cp "$demo" "$work/term/ZUNKTRIV.dat"
(cd "$work/term" && HOME=$work XDG_DATA_HOME=$work/xdg exec xterm -class ZtShot -geometry 80x25 \
  -fa "Px IBM VGA9:pixelsize=16" -bg black -fg grey -bw 0 -b 0 -e "$game") \
  >"$work/xterm.log" 2>&1 &
pids+=($!)
id=$(window_of ZtShot)
# With no window manager the keyboard goes to the window under the pointer.
xdotool mousemove --window "$id" 100 100
sleep 1.5 && keys space && sleep 1 && shot "$id" terminal-question
keys Escape && sleep 0.5 && keys q

# The page, when it has been built: its first question, in headless Chromium.
page=$here/build-web/zunktriv.html
if [ -f "$page" ] && command -v chromium >/dev/null; then
  # Debian's own interpreter, which has python3-websocket (another python3 on the PATH may not).
  /usr/bin/python3 "$here/scripts/page_screenshot.py" "$page" "$work/page.png"
  convert "$work/page.png" -strip "png:$out/browser-page.png"
  optipng -quiet -o5 "$out/browser-page.png"
  echo "screenshots: $out/browser-page.png ($(du -k "$out/browser-page.png" | cut -f1) KiB)"
else
  echo "screenshots: no page in build-web/ (make web); its picture is left as it is"
fi
