#!/usr/bin/env bash
# The program is linked in start-up order: the functions that startup.order names sit
# together at the front of its code instead of spread through it, so the login window's
# code fills few pages. Fails when the order is not applied (the linker, its option, or
# the compile's section per function lost), or when the file no longer matches the code
# (then tools/startup-order.sh writes it again).
set -euo pipefail
app=$1
order=$2
[ -s "$order" ] || { echo "missing $order"; exit 1; }
nm -S --defined-only "$app" | awk -v order="$order" '
  function hex(text,    i, value) {
    value = 0
    for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return value
  }
  BEGIN { while ((getline name <order) > 0) listed[name] = 1 }
  NF >= 3 { known[$NF] = 1 }
  $3 ~ /^[tTwW]$/ && NF == 4 {
    address = hex($1); size = hex($2)
    if (address < text_from || text_from == 0) text_from = address
    if (address + size > text_to) text_to = address + size
    if (!($4 in listed) || !size) next
    found++; total += size
    if (address < from || !from) from = address
    if (address + size > to) to = address + size
  }
  END {
    for (name in listed) { wanted++; if (!(name in known)) gone++ }
    if (gone * 4 > wanted) { printf "%d of the %d names listed are no longer in the program\n", gone, wanted; exit 1 }
    if (!found) { print "none of the listed functions is in the program"; exit 1 }
    printf "%d functions, %d KiB, in %d KiB from %d KiB into the code\n", found, total / 1024, (to - from) / 1024, (from - text_from) / 1024
    # Alignment pads each function by a few bytes.
    if (to - from > total * 1.2 + 65536) { print "the listed functions are spread through the code"; exit 1 }
    if (from - text_from > 65536) { print "the listed functions do not lead the code"; exit 1 }
  }'
