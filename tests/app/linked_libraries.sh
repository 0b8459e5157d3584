#!/usr/bin/env bash
# The program links neither the web engine nor the media libraries (Qt Multimedia,
# GStreamer, the QR reader): they are loaded at their first use, so that start-up does
# not load and relocate them. The media library sits beside the program with its entry.
set -euo pipefail
app=$1
media=$(dirname "$app")/libkavrel_media.so
needed=$(readelf -d "$app" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "no NEEDED entries read from $app"; exit 1; }
if bad=$(grep -E '^lib(Qt6WebEngine|Qt6Multimedia|gst|ZXing|pulse)' <<<"$needed"); then
  echo "the program links what it should load at first use:"; echo "$bad"; exit 1
fi
[ -f "$media" ] || { echo "missing $media"; exit 1; }
# grep reads all of readelf's output: with -q it would stop at the first match, and a
# table longer than the pipe's buffer (a sanitizer build's) would fail by SIGPIPE.
readelf --dyn-syms -W "$media" | grep -w kavrel_media_backend >/dev/null || { echo "$media has no kavrel_media_backend"; exit 1; }
echo "ok: $(wc -l <<<"$needed") libraries linked"
