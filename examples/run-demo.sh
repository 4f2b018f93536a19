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

# The LinFBB example: lower-case host names, no all-files list (LinFBB writes
# none), the labels a real LinFBB wrote in yapplbl.dat; MAKE_LIST makes the
# list in the run itself.
lin=$(cd "$here/.." && pwd)/build/demo-linfbb
rm -rf "$lin"
cp -R "$here/linfbb" "$lin"
rm -f "$lin/fbbdos/html/.keep"
echo
echo "== LinFBB example: one run with MAKE_LIST (drive C: is $lin) =="
(cd "$lin" && DIRWEAVE_DRIVES="C=$lin" FBB='C:\MAIL' DIRWEAVE_IMPORT="$lin/mail/mail.in" "$bin")
echo
echo "== what the LinFBB run left =="
echo "labels:       $lin/yapplbl.dat (written by a real LinFBB 7.0.12)"
echo "list:         $lin/fbbdos/ALLFILES.TXT (made by the run: MAKE_LIST)"
echo "pages:        $lin/fbbdos/html/ (directories no list row can hold: index.htm in folders)"
(cd "$lin/fbbdos/html" && find . -type f | sed 's|^\./||' | sort) | sed 's/^/                /'
echo "mail report:  $lin/mail/mail.in (DIRWEAVE_IMPORT, as LinFBB's fbb.conf names it)"
echo
echo "== mail.in =="
tr -d '\r' < "$lin/mail/mail.in"

# The same run again, as the timer would half an hour later: nothing has
# changed, so the mismatches are the ones told already and, with OK_REPORT N,
# the run mails nothing (told once; DIRWEAVE.QTO keeps what was reported).
echo
echo "== LinFBB example: the same run again =="
(cd "$lin" && DIRWEAVE_DRIVES="C=$lin" FBB='C:\MAIL' DIRWEAVE_IMPORT="$lin/mail/mail.in" "$bin") | tail -n 4
echo
echo "== what it added to mail.in: $(tr -d '\r' < "$lin/mail/mail.in" | grep -c '^SP ') message(s) in all, no new one =="
