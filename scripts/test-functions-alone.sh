#!/bin/sh
# Runs every test function of the given Qt Test binaries on its own, one process each, so that a
# function that only passes after another one shows up. Usage: scripts/test-functions-alone.sh
# build/tst_playerapi [build/tst_x ...]. Run under Xvfb, as ctest is.
set -u
failed=0
for binary in "$@"; do
  for fn in $("$binary" -functions | sed 's/()$//'); do
    if "$binary" "$fn" > /tmp/test-alone.$$ 2>&1; then
      echo "PASS $(basename "$binary") $fn"
    else
      echo "FAIL $(basename "$binary") $fn"
      grep -E "FAIL!|Loc:" /tmp/test-alone.$$ | head -6
      failed=1
    fi
  done
done
rm -f /tmp/test-alone.$$
exit $failed
