#!/usr/bin/env bash
# After ctest: names every test that was skipped and every part of a test
# that was left out, each with the reason its output gives, so that a run
# that passed is not taken for one that tried everything.
#   tests/skipped_report.sh BUILD_DIR
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
found=$(awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
  /^Output:/ { out = 1; next }
  /^<end of output>/ { out = 0; next }
  out && prev ~ /: Skipped$/ { print "  " name ": " $0 }  # GoogleTest: the message after "Skipped"
  out && /[ ;]skipped/ { print "  " name ": " $0 }
  { prev = $0 }
' "$log" | sort -u)
if [ -n "$found" ]; then
  echo "make test: SKIPPED, with the reason each gives (install what it names to run it):"
  echo "$found"
else
  echo "make test: nothing was skipped"
fi
