#!/usr/bin/env bash
# dirweave.path under a real systemd: the installed units, with the drop-ins
# that dirweave --setup prints for a LinFBB built from source (run inside,
# where systemd runs, and its printf lines run as printed), in a systemd of
# the test's own: PID 1 of a PID and mount namespace whose /run is a tmpfs of
# its own, booted into a target that wants nothing of the host's.
# - the service, confined as shipped, runs and writes the pages;
# - a change of LinFBB's label file starts a run a few seconds later, never
#   at once, and a burst of changes (five label writes and an upload into
#   the YAPP root over two seconds) is one run;
# - a change after that run starts another; no change, no run.
# Each run is counted by a line its ExecStartPost adds.
# Skipped (77) without root, without systemd's binary, or where a PID
# namespace cannot be made.
#   tests/systemd_path.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
skip() { echo "systemd_path: $*; skipped"; exit 77; }
[ "$(id -u)" = 0 ] || skip "not root"
systemd=/lib/systemd/systemd
[ -x "$systemd" ] || skip "no $systemd"
command -v unshare >/dev/null && command -v nsenter >/dev/null || skip "no unshare or nsenter"
unshare --pid --fork --mount true 2>/dev/null || skip "no PID or mount namespace can be made here"

# Not in /tmp: the service has a /tmp of its own (PrivateTmp).
work=$(mktemp -d "$build/systemd-path-XXXXXX")
pid=
stop() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -s SIGRTMIN+4 "$pid" 2>/dev/null || true  # poweroff
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT
inside() { nsenter -t "$pid" -m -p "$@"; }
fail() {
  echo "systemd_path: $*"
  if [ -n "$pid" ]; then
    inside systemctl --no-pager status dirweave.path dirweave-soon.timer dirweave.service 2>&1 | head -40 || true
  fi
  [ -f "$work/run.log" ] && tail -n 20 "$work/run.log"
  exit 1
}

# The units as installed, into the test's tree.
DESTDIR=$work/root cmake --install "$build" --prefix /usr >/dev/null
units=$work/root/usr/lib/systemd/system
for u in dirweave.service dirweave.path dirweave-soon.timer; do [ -f "$units/$u" ] || fail "$u is not installed"; done

# A LinFBB built from source under the test's tree.
state=$work/linfbb/var/ax25/fbb
mkdir -p "$state/fbbdos/yapp/ham" "$state/mail" "$work/linfbb/etc"
printf 'bandplan\n' >"$state/fbbdos/yapp/ham/bandplan.txt"
printf 'index\n' >"$state/fbbdos/yapp/index.txt"
cp "$src/tests/fixtures/linfbb/yapplbl.dat" "$state/yapplbl.dat"
conf=$work/linfbb/etc/fbb.conf
printf 'callsign = IK0XYZ-1\nsysop = ik0abc\ndata = %s\nconfig = %s\nfbbdos = *,*,%s/fbbdos,*,*,*,*,*\nyapp = %s/fbbdos/yapp\nimport = %s/mail/mail.in\n' \
  "$state" "$work/linfbb/etc" "$state" "$state" "$state" >"$conf"

# The units in the namespace's own /run/systemd/system. The test's own
# drop-ins keep them from pulling in the host's boot (sysinit.target), run
# the build's binary (without LeakSanitizer, which the confinement stops)
# and count each run.
run=$work/run-units
mkdir -p "$run"
cp "$units/dirweave.service" "$units/dirweave.path" "$units/dirweave-soon.timer" "$run/"
for u in dirweave.service dirweave.path dirweave-soon.timer; do
  mkdir -p "$run/$u.d"
  printf '[Unit]\nDefaultDependencies=no\n' >"$run/$u.d/test-no-boot.conf"
done
printf '[Service]\nExecStart=\nExecStart=%s --env ${DIRWEAVE_ENV}\nEnvironment=ASAN_OPTIONS=detect_leaks=0\nStandardOutput=append:%s\nStandardError=append:%s\nExecStartPost=/bin/sh -c "echo run >>%s"\n' \
  "$build/dirweave" "$state/run.log" "$state/run.log" "$state/runs" >"$run/dirweave.service.d/test-build.conf"
printf '[Unit]\nDescription=nothing of the host\nDefaultDependencies=no\n' >"$run/dirweave-test.target"

unshare --pid --fork --mount --propagation private sh -c '
  mount -t proc proc /proc && mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system &&
  cp -R "$1"/. /run/systemd/system/ &&
  exec "$2" --system --unit=dirweave-test.target' sh "$run" "$systemd" >"$work/systemd.log" 2>&1 &
unshare_pid=$!
for _ in $(seq 100); do
  pid=$(pgrep -P "$unshare_pid" -x systemd || true)
  [ -n "$pid" ] && inside systemctl is-system-running >/dev/null 2>&1 && break
  sleep 0.1
done
[ -n "$pid" ] || { cat "$work/systemd.log"; skip "systemd did not start in the namespace"; }

# --setup where systemd runs: its drop-ins, written by its own printf lines
# into the namespace's /run/systemd/system instead of /etc/systemd/system.
inside "$build/dirweave" --setup "$conf" >"$work/setup.out" 2>&1 || { cat "$work/setup.out"; fail "--setup failed"; }
grep -q '^systemctl enable --now dirweave.path$' "$work/setup.out" || { cat "$work/setup.out"; fail "--setup says nothing of dirweave.path"; }
for d in dirweave.service.d/env.conf dirweave.path.d/paths.conf; do
  line=$(grep -F ">/etc/systemd/system/$d" "$work/setup.out") || { cat "$work/setup.out"; fail "--setup prints no $d"; }
  inside sh -c "mkdir -p /run/systemd/system/${d%/*} && ${line//\/etc\/systemd\/system\//\/run\/systemd\/system\/}" ||
    fail "--setup's line does not run: $line"
done
inside systemctl daemon-reload
inside systemctl start dirweave.path
[ "$(inside systemctl is-active dirweave.path)" = active ] || fail "dirweave.path is not active"

runs() { if [ -f "$state/runs" ]; then wc -l <"$state/runs"; else echo 0; fi; }
wait_runs() {  # $1 runs, within $2 seconds
  local t=0
  while [ "$(runs)" -lt "$1" ] && [ "$t" -lt "$(($2 * 10))" ]; do sleep 0.1; t=$((t + 1)); done
}

sleep 2
[ "$(runs)" = 0 ] || fail "a run without a change"
# A burst: five label writes and one upload into the YAPP root over two seconds.
start=$(date +%s.%N)
for k in 1 2 3 4 5; do
  printf '%0160d' "$k" >>"$state/yapplbl.dat"
  [ "$k" = 3 ] && printf 'new upload\n' >"$state/fbbdos/yapp/newfile.txt"
  sleep 0.4
done
wait_runs 1 20
[ "$(runs)" = 1 ] || fail "no run within 20 s of the burst (runs: $(runs))"
seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "%.1f", e - s}')
awk -v s="$seconds" 'BEGIN {exit !(s >= 4.5)}' || fail "the run came $seconds s after the change, not a few seconds later"
grep -q 'newfile.txt' "$state/fbbdos/html/YAPP.HTM" || fail "the run's root page lacks the new upload"
sleep 8
[ "$(runs)" = 1 ] || fail "the burst of changes gave $(runs) runs, not one"
# A change after the run is another.
printf '%0160d' 6 >>"$state/yapplbl.dat"
wait_runs 2 20
[ "$(runs)" = 2 ] || fail "a change after the run gave no second run (runs: $(runs))"
sleep 7
[ "$(runs)" = 2 ] || fail "one change gave $(runs) runs in all"
echo "systemd_path: a burst of changes is one run ${seconds} s after its first change; a later change another"
