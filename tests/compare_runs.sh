#!/usr/bin/env bash
# Runs two builds of dirweave on the same random BBS trees and compares all
# they leave: every file of the tree (pages, lists, MAIL.IN, logs, captures,
# registers, locks), the console, standard error and the exit status. A
# restructuring of the code must change none of it.
#   tests/compare_runs.sh OLD_DIRWEAVE NEW_DIRWEAVE RANDOM_BBS [TREES] [FIRST_SEED]
# Each tree is run without arguments; every fifth also with --check and with
# --make-list. Prints the seeds that differ and exits 1 if any did. With
# PLAIN_RUNS=1 only runs without MAKE_LIST are compared: a change to the list
# maker shows that nothing else changed. EXTRA_ENV (NAME=value words) is
# added to the new build's environment (DIRWEAVE_LISTING_THREAD=0: one thread).
# With SKIP_CAPTURES=1 the *.DWH files are left out of the comparison: against
# a build that still wrote each listing into one, which a failed run left.
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2") gen=$(realpath "$3")
trees=${4:-1000} first=${5:-1}
work=$(mktemp -d "${TMPDIR:-/tmp}/dirweave-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

# What differs from run to run whatever the build: the success message's date
# and time (the clock's) and process ids (in locks, their leftovers' names).
mask() { sed -E 's/Generati files \.HTM il [0-9-]+ alle [0-9:]+/Generati files .HTM il DATE/; s/dirweave([- ])[0-9]+/dirweave\1PID/g'; }

# Every entry below the tree with its kind and bytes, then the run's own output.
snapshot() {
  local skip=()
  [ "${SKIP_CAPTURES:-0}" = 1 ] && skip=(-not -iname '*.DWH')
  (cd "$work/run" && find . -mindepth 1 "${skip[@]}" | sort | while IFS= read -r f; do
    name=$(printf '%s' "$f" | mask)
    if [ -L "$f" ]; then echo "link $name -> $(readlink "$f")"
    elif [ -d "$f" ]; then echo "dir $name"
    elif [ -f "$f" ]; then echo "file $name $(mask <"$f" | md5sum | cut -c1-32)"
    else echo "other $name"; fi
  done)
  echo "status $(cat "$work/status")"
  echo "out $(mask <"$work/out" | md5sum | cut -c1-32)"
  echo "err $(mask <"$work/err" | md5sum | cut -c1-32)"
}

run() {  # binary mode: a fresh copy of the tree, one run on it, its snapshot
  rm -rf "$work/run"
  cp -a "$work/pristine" "$work/run"
  local env=() extra=() status=0
  mapfile -t env <"$work/run/c.env"
  [ "$1" = "$new" ] && [ -n "${EXTRA_ENV:-}" ] && read -r -a extra <<<"$EXTRA_ENV" && env+=("${extra[@]}")
  (cd "$work/run/c" && env -i "${env[@]}" "$1" ${2:+"$2"} >"$work/out" 2>"$work/err") || status=$?
  echo "$status" >"$work/status"
  snapshot
}

differ=0 skipped=0
for ((seed = first; seed < first + trees; ++seed)); do
  rm -rf "$work/run" "$work/pristine"
  mkdir -p "$work/run"
  "$gen" "$work/run/c" "$seed"
  mv "$work/run" "$work/pristine"
  modes=("")
  if [ "${PLAIN_RUNS:-0}" = 1 ]; then
    cfg=$(find "$work/pristine" -name dirweave.cfg -print -quit)
    if [ -n "$cfg" ] && tr -d '\r' <"$cfg" | grep -i -A1 '^\[MAKE_LIST\]' | grep -qi '^y'; then
      ((++skipped))
      continue
    fi
  else
    ((seed % 5 == 0)) && modes+=(--check --make-list)
  fi
  for mode in "${modes[@]}"; do
    run "$old" "$mode" >"$work/a"
    run "$new" "$mode" >"$work/b"
    if ! diff "$work/a" "$work/b" >"$work/diff"; then
      echo "seed $seed ${mode:-run}: the two builds differ"
      head -20 "$work/diff"
      differ=1
    fi
  done
done
echo "compared $((trees - skipped)) trees from seed $first ($skipped with MAKE_LIST passed over):" \
  "$([ $differ = 0 ] && echo "no difference" || echo "differences above")"
exit $differ
