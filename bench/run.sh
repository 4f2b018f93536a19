#!/usr/bin/env bash
# The benchmark: dirweave against the I/O floor (reading the list with cat and
# listing every file's name and size with find -printf) and against tree -H,
# on synthetic BBS trees of several shapes.
#   bench/run.sh DIRWEAVE MAKE_BBS [--smoke]
# Prints per shape the median wall time of each, their ratios, and the peak
# resident memory of dirweave. REPS (default 5) runs per measurement.
set -euo pipefail
bin=$(realpath "$1")
make_bbs=$(realpath "$2")
make_labels=$(dirname "$make_bbs")/make_labels
block_ops=$(dirname "$make_bbs")/block_ops
smoke=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=${BENCH_DIR:-$here/../build/bench}
reps=${REPS:-5}

for tool in tree /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench: $tool is missing (Debian packages tree and time); skipped"
    exit 77
  fi
done

# name dirs files-per-dir [upper|lower]: lower is a file area in lower-case
# host names, LinFBB's layout
shapes=("base 1000 200" "wide 100 2000" "one 1 20000" "half 500 200" "double 2000 200"
        "lower 1000 200 lower" "lowhalf 500 200 lower" "linfbb 10000 20 lower" "linhalf 5000 20 lower")
# --make-list and MAKE_LIST runs: a label for every file; onedir2m is one
# directory of 20,000 files with 2,000,000 labels (the rest vanished files)
list_shapes=("makelist 1000 200 list" "listhalf 500 200 list" "makerun 1000 200 run" "runhalf 500 200 run"
             "onedir2m 1 20000 list 1 2000000")
if [ "$smoke" = --smoke ]; then
  shapes=("one 1 20000" "lowsmoke 200 20 lower")
  list_shapes=("listsmoke 100 20 list" "runsmoke 100 20 run")
  reps=1
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() {  # seconds that "$@" takes, its output thrown away
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f\n", (b - a) / 1e9}'
}
run_dirweave() { (cd "$1" && DIRWEAVE_DRIVES="C=$1" FBB='C:\FBB' "$bin"); }
area() { if [ -d "$1/FBB/USERS/YAPP" ]; then echo "$1/FBB/USERS/YAPP"; else echo "$1/FBB/users/yapp"; fi; }
floor() { cat "$1/FBB/ALLFILES.TXT" >/dev/null; find "$(area "$1")" -printf '%p %s\n' >/dev/null; }
peer() { tree -H . -s "$(area "$1")" >/dev/null; }

declare -A med_dw med_ops med_fl
printf '%-7s %8s %10s %10s %7s %10s %9s %9s\n' shape files dirweave floor ratio "tree -H" "dw/tree" "peak MiB"
for shape in "${shapes[@]}"; do
  read -r name dirs files case <<<"$shape"
  tree_dir="$work/$name"
  if [ ! -f "$tree_dir/.made" ]; then
    rm -rf "$tree_dir"
    "$make_bbs" "$tree_dir" "$dirs" "$files" 5 1997 "${case:-upper}" >/dev/null
    touch "$tree_dir/.made"
  fi
  run_dirweave "$tree_dir" >/dev/null  # warm the caches
  floor "$tree_dir"
  dw=() fl=() pe=()
  for _ in $(seq "$reps"); do
    rm -f "$tree_dir/FBB/MAIL.IN"
    dw+=("$(seconds run_dirweave "$tree_dir")")
    fl+=("$(seconds floor "$tree_dir")")
    pe+=("$(seconds peer "$tree_dir")")
  done
  m_dw=$(printf '%s\n' "${dw[@]}" | median)
  m_fl=$(printf '%s\n' "${fl[@]}" | median)
  m_pe=$(printf '%s\n' "${pe[@]}" | median)
  med_dw[$name]=$m_dw
  med_fl[$name]=$m_fl
  # The file operations every block needs, alone: a floor for many small blocks.
  if [ "$dirs" -ge 5000 ]; then
    pages=$(dirname "$(area "$tree_dir")")/html
    [ -d "$pages" ] || pages=$(dirname "$(area "$tree_dir")")/HTML
    ops=()
    for _ in $(seq "$reps"); do ops+=("$("$block_ops" "$tree_dir/FBB" "$pages" "$dirs")"); done
    med_ops[$name]=$(printf '%s\n' "${ops[@]}" | median)
  fi
  peak_kb=$(cd "$tree_dir" && DIRWEAVE_DRIVES="C=$tree_dir" FBB='C:\FBB' /usr/bin/time -v "$bin" 2>&1 >/dev/null |
            awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
  grep -q 'DWERR\|DWHOK' "$tree_dir/FBB/MAIL.IN" || { echo "bench: no report in $tree_dir"; exit 1; }
  awk -v n="$name" -v f=$((dirs * files)) -v a="$m_dw" -v b="$m_fl" -v p="$m_pe" -v k="$peak_kb" \
    'BEGIN {printf "%-7s %8d %9.3fs %9.3fs %6.2fx %9.3fs %8.2fx %9.1f\n", n, f, a, b, a / b, p, a / p, k / 1024}'
done
for name in "${!med_ops[@]}"; do
  awk -v n="$name" -v o="${med_ops[$name]}" -v a="${med_dw[$name]}" -v f="${med_fl[$name]}" \
    'BEGIN {printf "%-7s block file operations alone (bench/block_ops.cpp) %.3fs; floor + them %.3fs; dirweave %.2fx that\n", n, o, f + o, a / (f + o)}'
done
if [ -n "${med_dw[base]:-}" ] && [ -n "${med_dw[double]:-}" ]; then
  awk -v a="${med_dw[base]}" -v b="${med_dw[double]}" -v h="${med_dw[half]}" \
      -v l="${med_dw[lower]}" -v lh="${med_dw[lowhalf]}" -v f="${med_dw[linfbb]}" -v fh="${med_dw[linhalf]}" \
    'BEGIN {printf "linearity (files doubled): half -> base %.2fx, base -> double %.2fx, lowhalf -> lower %.2fx, linhalf -> linfbb %.2fx\n", a / h, b / a, l / lh, f / fh}'
fi

# The mail report on the largest FULL_REPORT message: every listed file
# missing, the whole mismatch log in the message. Before the message goes
# into MAIL.IN the lock records it (a second copy of its bytes, flushed), so
# that a run taking over a killed run's lock can prove what it cuts back:
# that copy's cost, measured alone (the message's bytes written and flushed
# beside MAIL.IN), against the whole run.
report_shape="report 1000 200"
[ "$smoke" = --smoke ] && report_shape="report 50 100"
read -r name dirs files <<<"$report_shape"
tree_dir="$work/$name"
if [ ! -f "$tree_dir/.made" ]; then
  rm -rf "$tree_dir"
  "$make_bbs" "$tree_dir" "$dirs" "$files" 100 1997 >/dev/null
  printf '[FULL_REPORT]\r\nY\r\n' >>"$tree_dir/FBB/dirweave.cfg"
  touch "$tree_dir/.made"
fi
record_copy() { dd if="$1/FBB/MAIL.IN" of="$1/FBB/record-copy" bs=1M conv=fsync status=none; rm -f "$1/FBB/record-copy"; }
rm -f "$tree_dir/FBB/MAIL.IN"
run_dirweave "$tree_dir" >/dev/null
rp=() rc=()
for _ in $(seq "$reps"); do
  rc+=("$(seconds record_copy "$tree_dir")")
  rm -f "$tree_dir/FBB/MAIL.IN"
  rp+=("$(seconds run_dirweave "$tree_dir")")
done
record_copy "$tree_dir"
grep -q 'DWERR' "$tree_dir/FBB/MAIL.IN" || { echo "bench: no mismatch report in $tree_dir"; exit 1; }
m_rp=$(printf '%s\n' "${rp[@]}" | median)
m_rc=$(printf '%s\n' "${rc[@]}" | median)
awk -v n="$name" -v f=$((dirs * files)) -v m="$(stat -c %s "$tree_dir/FBB/MAIL.IN")" -v a="$m_rp" -v r="$m_rc" \
  'BEGIN {printf "%-7s %8d files missing: a FULL_REPORT message of %.1f MiB; run %.3fs, of which the lock'"'"'s record of the message (written and flushed) %.3fs, %.1f %%\n", n, f, m / 1048576, a, r, 100 * r / a}'

# --make-list, and a run with MAKE_LIST, against their own floor: reading the
# label file (LinFBB's 168-byte records) and listing every file's name and
# size, plus (for the run) reading the list it made.
#   name dirs files-per-dir list|run [label-dirs label-files]
declare -A med_ml
make_list() { (cd "$1" && DIRWEAVE_DRIVES="C=$1" FBB='C:\FBB' "$bin" --make-list); }
list_floor() { cat "$1/FBB/YAPPLBL.DAT" >/dev/null; find "$1/FBB/USERS/YAPP" -printf '%p %s\n' >/dev/null; }
run_floor() { list_floor "$1"; cat "$1/FBB/ALLFILES.TXT" >/dev/null; }
printf '%-9s %8s %10s %10s %7s\n' shape files dirweave floor ratio
for shape in "${list_shapes[@]}"; do
  read -r name dirs files mode ldirs lfiles <<<"$shape"
  ldirs=${ldirs:-$dirs} lfiles=${lfiles:-$files}
  tree_dir="$work/$name"
  if [ ! -f "$tree_dir/.made" ]; then
    rm -rf "$tree_dir"
    "$make_bbs" "$tree_dir" "$dirs" "$files" 0 >/dev/null
    "$make_labels" "$tree_dir/FBB/YAPPLBL.DAT" 168 "$ldirs" "$lfiles"
    printf '[LABELS_FILE]\r\nC:\\FBB\\YAPPLBL.DAT\r\n' >>"$tree_dir/FBB/dirweave.cfg"
    [ "$mode" = run ] && printf '[MAKE_LIST]\r\nY\r\n' >>"$tree_dir/FBB/dirweave.cfg"
    touch "$tree_dir/.made"
  fi
  if [ "$mode" = run ]; then tool=run_dirweave fl_tool=run_floor args=(); else tool=make_list fl_tool=list_floor args=(--make-list); fi
  "$tool" "$tree_dir" >/dev/null
  "$fl_tool" "$tree_dir"
  ml=() fl=()
  for _ in $(seq "$reps"); do
    rm -f "$tree_dir/FBB/MAIL.IN"
    ml+=("$(seconds "$tool" "$tree_dir")")
    fl+=("$(seconds "$fl_tool" "$tree_dir")")
  done
  m_ml=$(printf '%s\n' "${ml[@]}" | median)
  med_ml[$name]=$m_ml
  m_fl=$(printf '%s\n' "${fl[@]}" | median)
  peak_kb=$(cd "$tree_dir" && DIRWEAVE_DRIVES="C=$tree_dir" FBB='C:\FBB' /usr/bin/time -v "$bin" "${args[@]}" 2>&1 >/dev/null |
            awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
  grep -q 'Label of file' "$tree_dir/FBB/ALLFILES.TXT" || { echo "bench: no labels in $tree_dir's list"; exit 1; }
  what="--make-list"; [ "$mode" = run ] && what="run, MAKE_LIST"
  awk -v n="$name" -v f=$((dirs * files)) -v a="$m_ml" -v b="$m_fl" -v k="$peak_kb" -v w="$what" -v l=$((ldirs * lfiles)) \
    'BEGIN {printf "%-9s %8d %9.3fs %9.3fs %6.2fx  (%s, %d labels of 168 bytes)  peak %.1f MiB\n", n, f, a, b, a / b, w, l, k / 1024}'
done
if [ -n "${med_ml[makelist]:-}" ] && [ -n "${med_ml[listhalf]:-}" ]; then
  awk -v a="${med_ml[makelist]}" -v h="${med_ml[listhalf]}" -v r="${med_ml[makerun]}" -v rh="${med_ml[runhalf]}" \
    'BEGIN {printf "linearity (files and labels doubled): listhalf -> makelist %.2fx, runhalf -> makerun %.2fx\n", a / h, r / rh}'
fi
