#!/usr/bin/env bash
# The suppressions of tools/lsan.supp hide only the system libraries' own leaks: the
# pictures the probe leaks through Qt's image and pixmap code must still be reported.
# Qt is built without frame pointers: the slow unwinder reaches the probe's frames.
#   leaks_reported.sh <leak_probe> <lsan.supp>
set -uo pipefail
probe=$1 supp=$2
out=$(QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0:fast_unwind_on_malloc=0 \
  LSAN_OPTIONS="suppressions=$supp:print_suppressions=0" "$probe" 2>&1)
rc=$?
fail=0
[ "$rc" != 0 ] || { echo "the probe's leaks were not reported (exit 0)"; fail=1; }
# Each "<allocating Qt function> <probe function>" pair must share one leak report: the
# allocation a Qt-named suppression would hide, made on behalf of the probe's code.
for pair in "QImageData::create leakedImage" "QImage::paintEngine leakedImage" "QPixmap::fromImage leakedPixmap"; do
  read -r qt own <<<"$pair"
  if ! awk -v qt="$qt" -v own="$own" 'BEGIN { RS = "" }
       /leak of/ && index($0, qt) && index($0, own) { found = 1 } END { exit !found }' <<<"$out"; then
    echo "no leak reported from $qt under $own"
    fail=1
  fi
done
[ "$fail" = 0 ] || printf '%s\n' "$out" | tail -n 80
exit $fail
