#!/usr/bin/env bash
# The benchmark: dirweave against a floor of our own, minimal single-threaded
# C programs that do the same reads and writes and nothing else
# (bench/floor_pages.c for a page run, bench/floor_list.c for --make-list,
# which writes the very same list bytes), on synthetic BBS trees of several
# shapes. Each measurement is a run of dirweave and a run of its floor, in
# alternating pairs; printed are the medians of wall and processor time, the
# ratios to the floor, and peak memory.
#   bench/run.sh DIRWEAVE MAKE_BBS [--smoke]
# The other tools (make_labels, floor_pages, floor_list, measure) are found
# beside MAKE_BBS. REPS (default 7) pairs per measurement; ONLY="name ..."
# measures those shapes alone (the list-only shape and the report still run).
# Before each measured run the pages (and, where the run makes it, the list)
# are removed, for dirweave and the floor alike: a run leaves a file that
# would come out the same untouched, and would otherwise do less than the
# floor. The unchanged second run is measured on the pages of the run
# before it, and must write no page byte.
set -euo pipefail
bin=$(realpath "$1")
tools=$(dirname "$(realpath "$2")")
make_bbs=$tools/make_bbs make_labels=$tools/make_labels
floor_pages=$tools/floor_pages floor_list=$tools/floor_list measure=$tools/measure
smoke=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(realpath -m "${BENCH_DIR:-$here/../build/bench}")
reps=${REPS:-7}
for tool in "$make_labels" "$floor_pages" "$floor_list" "$measure"; do
  [ -x "$tool" ] || { echo "bench: $tool is missing (make bench builds it)"; exit 1; }
done

# name dirs files-per-dir case [labels [deep]]: upper or lower host names
# (lower is LinFBB's layout); labels "upload" writes the label file in upload
# order (spread over the directories) rather than directory by directory, "-"
# as make_labels always did; deep: levels of directories below each
# sub-directory (pages in folders in a MAKE_LIST run).
shapes=("linfbb 10000 20 lower" "base 1000 200 upper" "wide 100 2000 upper" "one 1 20000 upper"
        "million 10000 100 lower" "upload 1000 200 lower upload" "linfbbdeep 3000 20 lower - 2"
        "linfbb100k 100000 20 lower" "bigdir 1 1000000 upper")
# --make-list alone: one directory of 20,000 files with 2,000,000 labels
# (the rest of them vanished files).
list_only=("onedir2m 1 20000 2000000")
report_shape="report 1000 200"
if [ "$smoke" = --smoke ]; then
  shapes=("smoke 50 20 lower" "smokeup 20 30 upper upload" "smokedeep 20 10 lower - 2")
  list_only=("smoke2m 1 200 2000")
  report_shape="report 50 100"
  reps=1
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
env_of() { echo "DIRWEAVE_DRIVES=C=$1" "FBB=C:\\FBB" "TZ=UTC"; }
area() { if [ -d "$1/FBB/USERS/YAPP" ]; then echo "$1/FBB/USERS/YAPP"; else echo "$1/FBB/users/yapp"; fi; }
pages_of() { if [ -d "$1/FBB/USERS/HTML" ]; then echo "$1/FBB/USERS/HTML"; else echo "$1/FBB/users/html"; fi; }

# The commands measured, run in the tree (their output thrown away).
dw_run() { (cd "$1" && rm -f FBB/MAIL.IN && env -i $(env_of "$1") "$measure" "$bin" ${2:+"$2"}); }
# What a measured run finds gone: the pages, or the pages and the list.
no_pages() { local p; p=$(pages_of "$1"); rm -rf "${p:?}" && mkdir "$p"; }
no_list() { no_pages "$1"; rm -f "$1/FBB/ALLFILES.TXT"; }
fl_pages() { (cd "$1" && "$measure" "$floor_pages" FBB/ALLFILES.TXT "$(area "$1")" "$(pages_of "$1")" "$2"); }
fl_list() { (cd "$1" && env -i TZ=UTC "$measure" "$floor_list" FBB/YAPPLBL.DAT "$(area "$1")" FBB/ALLFILES.TXT); }
fl_both() {  # the floor of a MAKE_LIST run: the list, then the pages
  (cd "$1" && env -i TZ=UTC "$measure" sh -c "'$floor_list' FBB/YAPPLBL.DAT '$(area "$1")' FBB/ALLFILES.TXT &&
    '$floor_pages' FBB/ALLFILES.TXT '$(area "$1")' '$(pages_of "$1")' $2 folders")
}

# The floor must write the run's pages: as many page files, in the same
# places, with as many rows.
page_census() {
  local p
  p=$(pages_of "$1")
  (cd "$p" && find . -type f \( -name '*.HTM' -o -name 'index.htm' \) | sort | md5sum | cut -c1-12)
  find "$p" -type f \( -name '*.HTM' -o -name 'index.htm' \) -exec cat {} + | grep -c '<tr><td>'
}
same_pages() {  # tree case
  local p a b
  p=$(pages_of "$1")
  rm -rf "${p:?}" && mkdir "$p"
  dw_run "$1" >/dev/null
  a=$(page_census "$1" | tr '\n' ' ')
  rm -rf "${p:?}" && mkdir "$p"
  fl_both "$1" "$2" >/dev/null
  b=$(page_census "$1" | tr '\n' ' ')
  [ "$a" = "$b" ] || { echo "bench: the floor's pages differ from dirweave's in $1 (files, rows): $a against $b"; exit 1; }
}

# The floor must do the run's real work: its list is dirweave's, byte for byte.
same_list() {
  dw_run "$1" --make-list >/dev/null
  cp "$1/FBB/ALLFILES.TXT" "$1/FBB/dirweave.lst"
  fl_list "$1" >/dev/null
  cmp -s "$1/FBB/ALLFILES.TXT" "$1/FBB/dirweave.lst" || { echo "bench: the floor's list differs from dirweave's in $1"; exit 1; }
}

# Alternating pairs of two measurements; prints one line of medians and ratios.
compare() {  # label files "dirweave command" "floor command"
  local label=$1 files=$2 a=() b=()
  eval "$3" >/dev/null; eval "$4" >/dev/null  # warm the caches
  for _ in $(seq "$reps"); do
    a+=("$(eval "$3")")
    b+=("$(eval "$4")")
  done
  local dw_wall dw_cpu dw_mem fl_wall fl_cpu fl_mem
  dw_wall=$(printf '%s\n' "${a[@]}" | awk '{print $1}' | median)
  dw_cpu=$(printf '%s\n' "${a[@]}" | awk '{print $2}' | median)
  dw_mem=$(printf '%s\n' "${a[@]}" | awk '{print $3}' | median)
  fl_wall=$(printf '%s\n' "${b[@]}" | awk '{print $1}' | median)
  fl_cpu=$(printf '%s\n' "${b[@]}" | awk '{print $2}' | median)
  fl_mem=$(printf '%s\n' "${b[@]}" | awk '{print $3}' | median)
  last_floor_wall=$fl_wall last_floor_cpu=$fl_cpu
  awk -v l="$label" -v f="$files" -v a="$dw_wall" -v c="$dw_cpu" -v m="$dw_mem" -v b="$fl_wall" -v d="$fl_cpu" \
      -v n="$fl_mem" 'BEGIN {printf "%-26s %8d  %8.3fs %8.3fs %6.1f  %8.3fs %8.3fs %6.1f  %5.2fx %5.2fx\n",
      l, f, a, c, m, b, d, n, a / b, (d > 0 ? c / d : 0)}'
}

# A second run on an unchanged area, on the pages of the run before it,
# against the floor's page run (which writes every page): no page may be
# written, and the run must still make them all.
unchanged() {  # label files tree case
  local p stamp
  p=$(pages_of "$3")
  no_pages "$3"
  dw_run "$3" >/dev/null
  compare "$1" "$2" "dw_run '$3'" "fl_pages '$3' $4; no_pages '$3'; dw_run '$3' >/dev/null"
  stamp="$3/FBB/unchanged.stamp"
  touch "$stamp"
  sleep 0.01
  dw_run "$3" >/dev/null
  if [ -n "$(find "$p" -type f -newer "$stamp" -print -quit)" ]; then
    echo "bench: the unchanged second run in $3 wrote a page"; exit 1
  fi
  rm -f "$stamp"
}

printf '%-26s %8s  %9s %9s %6s  %9s %9s %6s  %6s %6s\n' "shape, mode" files "dw wall" "dw cpu" MiB \
  "floor" "fl cpu" MiB wall cpu
for shape in "${shapes[@]}"; do
  read -r name dirs files case order deep <<<"$shape"
  [ "$order" = - ] && order=
  if [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $name "* ]]; then continue; fi
  tree_dir="$work/$name"
  if [ ! -f "$tree_dir/.made-2" ]; then
    rm -rf "$tree_dir"
    "$make_bbs" "$tree_dir" "$dirs" "$files" 5 1997 "$case" ${deep:+"$deep"} >/dev/null
    "$make_labels" "$tree_dir/FBB/YAPPLBL.DAT" 168 "$dirs" "$files" ${order:+"$order"}
    cp "$tree_dir/FBB/dirweave.cfg" "$tree_dir/FBB/pages.cfg"
    cp "$tree_dir/FBB/ALLFILES.TXT" "$tree_dir/FBB/pages.lst"
    printf '[LABELS_FILE]\r\nC:\\FBB\\YAPPLBL.DAT\r\n' >>"$tree_dir/FBB/dirweave.cfg"
    cp "$tree_dir/FBB/dirweave.cfg" "$tree_dir/FBB/labels.cfg"
    printf '[MAKE_LIST]\r\nY\r\n' >>"$tree_dir/FBB/dirweave.cfg"
    cp "$tree_dir/FBB/dirweave.cfg" "$tree_dir/FBB/makelist.cfg"
    touch "$tree_dir/.made-2"
  fi
  n=$((dirs * files))
  # The page run, on the list make_bbs wrote.
  cp "$tree_dir/FBB/pages.cfg" "$tree_dir/FBB/dirweave.cfg"
  cp "$tree_dir/FBB/pages.lst" "$tree_dir/FBB/ALLFILES.TXT"
  if [ -z "$order" ]; then
    compare "$name, page run" "$n" "no_pages '$tree_dir'; dw_run '$tree_dir'" "no_pages '$tree_dir'; fl_pages '$tree_dir' $case"
    grep -q 'DWERR\|DWHOK' "$tree_dir/FBB/MAIL.IN" || { echo "bench: no report in $tree_dir"; exit 1; }
    unchanged "$name, unchanged 2nd run" "$n" "$tree_dir" "$case"
  fi
  # --make-list, and the proof that the floor makes the very same list.
  cp "$tree_dir/FBB/labels.cfg" "$tree_dir/FBB/dirweave.cfg"
  compare "$name, --make-list" "$n" "no_list '$tree_dir'; dw_run '$tree_dir' --make-list" "no_list '$tree_dir'; fl_list '$tree_dir'"
  same_list "$tree_dir"
  # A run with MAKE_LIST: the list, then the pages.
  cp "$tree_dir/FBB/makelist.cfg" "$tree_dir/FBB/dirweave.cfg"
  compare "$name, MAKE_LIST run" "$n" "no_list '$tree_dir'; dw_run '$tree_dir'" "no_list '$tree_dir'; fl_both '$tree_dir' $case"
  same_pages "$tree_dir" "$case"
  if [ -n "$deep" ]; then
    echo "  ($dirs sub-directories, each with $deep levels below it of $files files: pages in folders)"
  fi
done

for shape in "${list_only[@]}"; do
  read -r name dirs files labels <<<"$shape"
  tree_dir="$work/$name"
  if [ ! -f "$tree_dir/.made-2" ]; then
    rm -rf "$tree_dir"
    "$make_bbs" "$tree_dir" "$dirs" "$files" 0 >/dev/null
    "$make_labels" "$tree_dir/FBB/YAPPLBL.DAT" 168 "$dirs" "$labels"
    printf '[LABELS_FILE]\r\nC:\\FBB\\YAPPLBL.DAT\r\n' >>"$tree_dir/FBB/dirweave.cfg"
    touch "$tree_dir/.made-2"
  fi
  compare "$name, --make-list" "$((dirs * files))" "no_list '$tree_dir'; dw_run '$tree_dir' --make-list" \
    "no_list '$tree_dir'; fl_list '$tree_dir'"
  same_list "$tree_dir"
  echo "  ($labels labels of 168 bytes in one directory)"
done

# The mail report on the largest FULL_REPORT message: every listed file
# missing, the whole mismatch log in the message. Before the message goes
# into MAIL.IN the lock records it (a second copy of its bytes, flushed), so
# that a run taking over a killed run's lock can prove what it cuts back:
# that copy's cost, measured alone (the message's bytes written and flushed
# beside MAIL.IN), against the whole run.
read -r name dirs files <<<"$report_shape"
tree_dir="$work/$name"
if [ ! -f "$tree_dir/.made-2" ]; then
  rm -rf "$tree_dir"
  "$make_bbs" "$tree_dir" "$dirs" "$files" 100 1997 >/dev/null
  printf '[FULL_REPORT]\r\nY\r\n' >>"$tree_dir/FBB/dirweave.cfg"
  touch "$tree_dir/.made-2"
fi
record_copy() {
  (cd "$1" && "$measure" dd if=FBB/MAIL.IN of=FBB/record-copy bs=1M conv=fsync status=none)
  rm -f "$1/FBB/record-copy"
}
dw_run "$tree_dir" >/dev/null
rp=() rc=()
for _ in $(seq "$reps"); do
  rc+=("$(record_copy "$tree_dir" | awk '{print $1}')")
  rp+=("$(dw_run "$tree_dir" | awk '{print $1}')")
done
grep -q 'DWERR' "$tree_dir/FBB/MAIL.IN" || { echo "bench: no mismatch report in $tree_dir"; exit 1; }
m_rp=$(printf '%s\n' "${rp[@]}" | median)
m_rc=$(printf '%s\n' "${rc[@]}" | median)
awk -v n="$name" -v f=$((dirs * files)) -v m="$(stat -c %s "$tree_dir/FBB/MAIL.IN")" -v a="$m_rp" -v r="$m_rc" \
  'BEGIN {printf "%s: %d files missing, a FULL_REPORT message of %.1f MiB; run %.3fs, of which the lock'"'"'s record of the message (written and flushed) %.3fs, %.1f %%\n", n, f, m / 1048576, a, r, 100 * r / a}'
