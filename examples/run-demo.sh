#!/bin/sh
# Runs dirweave on a scratch copy of the example BBS tree, so that the example
# itself stays clean, and shows where the results landed.
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(cd "$here/.." && pwd)/build/demo
rm -rf "$scratch"
mkdir -p "$scratch"
cp -R "$here/bbs/FBB" "$scratch/FBB"
rm -f "$scratch/FBB/USERS/HTML/.keep"

echo "== dirweave on the example BBS (drive C: is $scratch) =="
(cd "$scratch" && DIRWEAVE_DRIVES="C=$scratch" FBB='C:\FBB' "$bin")
echo
echo "== what the run left =="
echo "pages:        $scratch/FBB/USERS/HTML/"
ls "$scratch/FBB/USERS/HTML/" | sed 's/^/                /'
echo "root page:    $scratch/FBB/USERS/HTML/YAPP.HTM"
echo "mail report:  $scratch/FBB/MAIL.IN"
if [ -f "$scratch/FBB/DIRWEAVE.QTC" ]; then
  echo "mismatch log: $scratch/FBB/DIRWEAVE.QTC"
else
  echo "mismatch log: deleted by the report's clean-up; with FULL_REPORT its lines are in MAIL.IN"
fi
echo
echo "== MAIL.IN =="
tr -d '\r' < "$scratch/FBB/MAIL.IN"
