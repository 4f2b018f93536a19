#!/usr/bin/env bash
# The Debian package as make deb builds it (dist/make-deb.sh, into a build of
# its own beside the one given), with a maintainer of the test's:
# - lintian passes it without an error or a warning;
# - its files: the binary (stripped, hardened), the manual page (the
#   package's paths, the program's version, a date mandoc reads), the README
#   (compressed), the copyright file (GPL-3+) and the changelog, the systemd
#   units, all under /usr, and the cron file, a conffile in /etc/cron.d that
#   runs the service's command only where systemd does not run;
# - a second build of the same tree, in another directory, is the same .deb;
# - its control file names the maintainer given to the build;
# - the units pass systemd-analyze verify, and the service is rated "OK"
#   (4.5 or better) by systemd-analyze security;
# - its maintainer scripts, run as dpkg runs them on a root of the test's
#   own (DPKG_ROOT): install, the sysop enabling the timer, remove and
#   install again keep it enabled (and the path unit not), purge leaves no
#   link; every file of the sysop's stays;
# - where systemd runs, a run under the service's own restrictions writes
#   every file it writes.
#   tests/package.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
for tool in cpack dpkg-deb dpkg-buildflags lintian readelf; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing; skipped"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/dirweave-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*"; exit 1; }

deb=$(MAINTAINER_NAME="Test Maintainer" MAINTAINER_ADDRESS="ik0tst@example.org" MAINTAINER_CALL=IK0TST \
      sh "$src/dist/make-deb.sh" "$src" "$build/package-test" "$(nproc)" 2>"$work/build.log") ||
  { cat "$work/build.log"; fail "make-deb failed"; }

# lintian: not one error or warning (informational tags are no finding).
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
if grep -E '^(E|W): ' "$work/lintian.log"; then fail "lintian finds the above"; fi

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/dirweave ./usr/share/man/man1/dirweave.1.gz ./usr/share/doc/dirweave/README.md.gz \
         ./usr/share/doc/dirweave/copyright ./usr/share/doc/dirweave/changelog.gz \
         ./usr/lib/systemd/system/dirweave.service ./usr/lib/systemd/system/dirweave.timer \
         ./usr/lib/systemd/system/dirweave.path ./usr/lib/systemd/system/dirweave-soon.timer ./etc/cron.d/dirweave; do
  grep -qxF "$f" <<<"$files" || fail "$f is not in the package: $files"
done
grep -v '^\./usr/\|^\./$\|^\./etc/$\|^\./etc/cron\.d/$\|^\./etc/cron\.d/dirweave$' <<<"$files" | grep . &&
  fail "files outside /usr and the cron file"
[ "$(dpkg-deb --info "$deb" conffiles)" = /etc/cron.d/dirweave ] || fail "the cron file is not the package's one conffile"

# Reproducible: the same tree built again elsewhere is the same package.
deb2=$(MAINTAINER_NAME="Test Maintainer" MAINTAINER_ADDRESS="ik0tst@example.org" MAINTAINER_CALL=IK0TST \
       sh "$src/dist/make-deb.sh" "$src" "$build/package-test-again" "$(nproc)" 2>"$work/build2.log") ||
  { cat "$work/build2.log"; fail "the second make-deb failed"; }
cmp -s "$deb" "$deb2" || fail "two builds of the same tree differ: $deb $deb2"
rm -rf "$build/package-test-again"
control=$(dpkg-deb -I "$deb")
for field in "Package: dirweave" "Section: hamradio" "Maintainer: Test Maintainer <ik0tst@example.org>"; do
  grep -qF "$field" <<<"$control" || fail "no '$field' in the control file: $control"
done
grep -qE "Depends: .*libc6" <<<"$control" || fail "it does not depend on libc6"
for script in postinst prerm postrm; do
  grep -qE " $script +#!/bin/sh" <<<"$control" || fail "no $script script"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin/dirweave
version=$("$bin" --version) || fail "the packaged binary does not run"
grep -qF "License GPLv3+" <<<"$version" || fail "--version names no licence: $version"
grep -q "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$root/usr/share/doc/dirweave/copyright" &&
  grep -q "^License: GPL-3+" "$root/usr/share/doc/dirweave/copyright" || fail "the copyright file"
manual=$(zcat "$root/usr/share/man/man1/dirweave.1.gz") changelog=$(zcat "$root/usr/share/doc/dirweave/changelog.gz")
program_version=$(head -1 <<<"$version" | cut -d' ' -f2)
grep -qF "\"dirweave $program_version\"" <<<"$(head -1 <<<"$manual")" || fail "the manual page's version is not the program's"
released=$(date -u -d "$(sed -n 's/^ -- .*>  //p' <<<"$changelog" | head -1)" +%Y-%m-%d)
grep -qF ".TH DIRWEAVE 1 \"$released\"" <<<"$(head -1 <<<"$manual")" || fail "the manual page's date is not the release's ($released)"
if command -v mandoc >/dev/null; then
  mandoc -Tlint -W warning <<<"$manual" >"$work/mandoc.log" 2>&1 || { cat "$work/mandoc.log"; fail "mandoc finds the above"; }
else
  echo "package: mandoc is missing (package mandoc); the manual page's lint skipped"
fi
zcat "$root/usr/share/doc/dirweave/README.md.gz" | cmp -s - "$src/README.md" || fail "the compressed README is not the README"
grep -q "/usr/local/bin/dirweave\|/usr/local/share/doc" <<<"$manual" && fail "the manual page names /usr/local paths of the tool"
grep -qF "dirweave ($program_version)" <<<"$(head -1 <<<"$changelog")" || fail "the changelog's version"
# (Read whole first: grep -q ending a pipe early would fail it under pipefail.)
dynamic=$(readelf -d "$bin") head=$(readelf -h "$bin") sections=$(readelf -S "$bin") symbols=$(nm -D "$bin")
grep -q BIND_NOW <<<"$dynamic" || fail "the binary is not linked with bindnow"
grep -q "DYN" <<<"$head" || fail "the binary is no PIE"
grep -q "\.debug_\|\.symtab" <<<"$sections" && fail "the binary is not stripped"
grep -q "_chk@" <<<"$symbols" || fail "the binary is not built with _FORTIFY_SOURCE"

units=$root/usr/lib/systemd/system
grep -qxF 'ExecStart=/usr/bin/dirweave --env ${DIRWEAVE_ENV}' "$units/dirweave.service" || fail "the service's ExecStart"
grep -qxF 'Environment=DIRWEAVE_ENV=/var/ax25/fbb/dirweave/dirweave.env' "$units/dirweave.service" ||
  fail "the service's default env file"
grep -qxF 'ReadWritePaths=/var/ax25/fbb' "$units/dirweave.service" || fail "the service's one writable directory"
grep -qxF 'Persistent=true' "$units/dirweave.timer" || fail "the timer is not persistent"
grep -qxF 'OnCalendar=*:0/30' "$units/dirweave.timer" || fail "the timer is not every half hour"
grep -qxF 'ConditionPathExists=/var/ax25/fbb/dirweave/dirweave.env' "$units/dirweave.service" ||
  fail "the service does not wait for its env file"
grep -qxF 'PathChanged=/var/ax25/fbb/yapplbl.dat' "$units/dirweave.path" &&
  grep -qxF 'PathChanged=/var/ax25/fbb/fbbdos/yapp' "$units/dirweave.path" || fail "what dirweave.path watches"
# The manual page's drop-in and the shipped unit's comment give what --setup
# prints: the env file, its condition and the writable directory.
for text in "$manual" "$(cat "$units/dirweave.service")"; do
  for line in 'ConditionPathExists=' 'ConditionPathExists=/usr/local/var/ax25/fbb/dirweave/dirweave.env' \
              'Environment=DIRWEAVE_ENV=/usr/local/var/ax25/fbb/dirweave/dirweave.env' \
              'ReadWritePaths=' 'ReadWritePaths=/usr/local/var/ax25/fbb'; do
    grep -qE "^(#   )?$line\$" <<<"$text" || fail "a drop-in lacks '$line'"
  done
done
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  sed "s|^ExecStart=/usr/bin/dirweave|ExecStart=$bin|" "$units/dirweave.service" >"$work/units/dirweave.service"
  cp "$units/dirweave.timer" "$units/dirweave.path" "$units/dirweave-soon.timer" "$work/units/"
  systemd-analyze verify --man=no "$work/units/dirweave.service" "$work/units/dirweave.timer" \
    "$work/units/dirweave.path" "$work/units/dirweave-soon.timer" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "systemd-analyze verify refuses the units"; }
  # verify says what it dislikes without failing: a unit it complains of is refused here.
  grep -i 'dirweave' "$work/verify.log" && fail "systemd-analyze verify finds the above"
  exposure=$(systemd-analyze security --offline=yes "$work/units/dirweave.service" 2>/dev/null |
             sed -n 's/.*Overall exposure level for dirweave.service: \([0-9.]*\).*/\1/p')
  [ -n "$exposure" ] || fail "systemd-analyze security gave no rating"
  awk -v e="$exposure" 'BEGIN {exit !(e <= 4.5)}' || fail "the service's exposure is $exposure, above 4.5"
  echo "package: the units pass systemd-analyze verify; the service's exposure is $exposure"
else
  echo "package: systemd-analyze is missing (package systemd); the units' verify and rating skipped"
fi

# The cron file: the service's command, as root, only where systemd does not
# run (there the timer runs it) and once the env file is there. Its line is
# run here with the paths it tests put in the test's tree.
cron=$(cat "$root/etc/cron.d/dirweave")
line=$(grep -v '^#' <<<"$cron" | grep .)
[[ "$line" == "*/30 * * * * root [ ! -d /run/systemd/system ] && [ -f /var/ax25/fbb/dirweave/dirweave.env ] && /usr/bin/dirweave --env /var/ax25/fbb/dirweave/dirweave.env 2>&1 | logger -t dirweave" ]] ||
  fail "the cron line: $line"
command=${line#"*/30 * * * * root "}
cron_demo=$work/cron-demo
mkdir -p "$cron_demo"
cp -R "$src/examples/bbs/FBB" "$cron_demo/FBB"
printf "FBB='C:\\FBB'\nDIRWEAVE_DRIVES='C=%s'\nTZ=UTC\n" "$cron_demo" >"$work/cron.env"
cron_try() {  # $1: the directory standing for /run/systemd/system; $2: the env file
  local c=${command//\/run\/systemd\/system/$1}
  c=${c//\/var\/ax25\/fbb\/dirweave\/dirweave.env/$2}
  c=${c//\/usr\/bin\/dirweave/$bin}
  c=${c//logger -t dirweave/cat >>$work/cron.log}
  (cd "$cron_demo" && sh -c "$c") || true
}
mkdir "$work/systemd-runs"
cron_try "$work/systemd-runs" "$work/cron.env"
[ -e "$cron_demo/FBB/MAIL.IN" ] && fail "the cron line ran where systemd runs"
cron_try "$work/no-systemd" "$work/no.env"
[ -e "$cron_demo/FBB/MAIL.IN" ] && fail "the cron line ran without an env file"
cron_try "$work/no-systemd" "$work/cron.env"
grep -q "^SP " "$cron_demo/FBB/MAIL.IN" || { cat "$work/cron.log"; fail "the cron line did not run where systemd does not"; }
echo "package: the cron file runs the service's command only without systemd and once the env file is there"

# The maintainer scripts as dpkg runs them, on the test's own root.
if command -v deb-systemd-helper >/dev/null; then
  export DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=dirweave
  control_dir=$work/control
  dpkg-deb -e "$deb" "$control_dir"
  # The sysop's files, and the timer enabled as systemctl enable makes it.
  mkdir -p "$root/var/ax25/fbb/dirweave" "$root/var/ax25/fbb/fbbdos/html" "$root/etc/systemd/system/dirweave.service.d"
  echo "[BBS]" >"$root/var/ax25/fbb/dirweave/dirweave.cfg"
  echo "FBB='C:\\'" >"$root/var/ax25/fbb/dirweave/dirweave.env"
  echo "<HTML>" >"$root/var/ax25/fbb/fbbdos/html/YAPP.HTM"
  printf '[Service]\nReadWritePaths=/srv/fbb\n' >"$root/etc/systemd/system/dirweave.service.d/env.conf"
  sysop_files="var/ax25/fbb/dirweave/dirweave.cfg var/ax25/fbb/dirweave/dirweave.env var/ax25/fbb/fbbdos/html/YAPP.HTM
               etc/systemd/system/dirweave.service.d/env.conf"
  DPKG_MAINTSCRIPT_NAME=postinst sh "$control_dir/postinst" configure || fail "postinst configure failed"
  timer_link=$root/etc/systemd/system/timers.target.wants/dirweave.timer
  path_link=$root/etc/systemd/system/paths.target.wants/dirweave.path
  [ -e "$timer_link" ] || [ -L "$timer_link" ] || [ -L "$path_link" ] && fail "installing enabled a unit"
  # The sysop enables the timer (systemctl enable makes this link), not the path unit.
  mkdir -p "$root/etc/systemd/system/timers.target.wants"
  ln -s /usr/lib/systemd/system/dirweave.timer "$timer_link"
  remove() {
    DPKG_MAINTSCRIPT_NAME=prerm sh "$control_dir/prerm" remove || fail "prerm remove failed"
    dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | grep -v '^\./etc/' | (cd "$root" && xargs rm -f)  # dpkg removes the files
    DPKG_MAINTSCRIPT_NAME=postrm sh "$control_dir/postrm" remove || fail "postrm remove failed"
  }
  remove
  # Removed, not purged: the sysop's choice is kept for the package's return.
  [ "$(readlink "$timer_link")" = /usr/lib/systemd/system/dirweave.timer ] || fail "removing disabled the timer"
  dpkg-deb -x "$deb" "$root"
  DPKG_MAINTSCRIPT_NAME=postinst sh "$control_dir/postinst" configure || fail "postinst configure again failed"
  [ "$(readlink "$timer_link")" = /usr/lib/systemd/system/dirweave.timer ] && [ -f "$root/usr/lib/systemd/system/dirweave.timer" ] ||
    fail "the timer the sysop enabled is not enabled after remove and install"
  [ -L "$path_link" ] && fail "installing again enabled the path unit the sysop never enabled"
  remove
  DPKG_MAINTSCRIPT_NAME=postrm sh "$control_dir/postrm" purge || fail "postrm purge failed"
  links=$(find "$root/etc" -type l)
  [ -z "$links" ] || fail "a link is left after purge: $links"
  left=$(find "$root/var/lib/systemd" -type f 2>/dev/null || true)
  [ -z "$left" ] || fail "purge left the units' state: $left"
  for f in $sysop_files; do [ -f "$root/$f" ] || fail "remove or purge took the sysop's $f"; done
  unset DPKG_ROOT DPKG_MAINTSCRIPT_PACKAGE
  echo "package: an enabled timer stays enabled across remove and install, purge leaves no link, the sysop's files stay"
else
  echo "package: deb-systemd-helper is missing (package init-system-helpers); the maintainer scripts' run skipped"
fi

# Under the service's own restrictions, where systemd runs: the example BBS,
# run as the unit runs it, gets its pages and its message.
if [ -d /run/systemd/system ] && command -v systemd-run >/dev/null && [ "$(id -u)" = 0 ]; then
  demo=$work/demo
  mkdir -p "$demo"
  cp -R "$src/examples/bbs/FBB" "$demo/FBB"
  props=()
  while IFS= read -r line; do
    case "$line" in
      ""|"#"*|"["*|Type=*|ExecStart=*|Environment=*|ReadWritePaths=*) ;;
      *) props+=(-p "$line") ;;
    esac
  done <"$units/dirweave.service"
  systemd-run --quiet --wait --pipe --collect "${props[@]}" -p "ReadWritePaths=$demo" \
    -p "WorkingDirectory=$demo" -E "DIRWEAVE_DRIVES=C=$demo" -E 'FBB=C:\FBB' -E TZ=UTC "$bin" >"$work/confined.log" 2>&1 ||
    { cat "$work/confined.log"; fail "the confined run failed"; }
  [ -s "$demo/FBB/USERS/HTML/YAPP.HTM" ] && grep -q "SP " "$demo/FBB/MAIL.IN" ||
    { cat "$work/confined.log"; fail "the confined run did not write its pages and message"; }
  echo "package: a run under the service's restrictions writes its pages and its message"
else
  echo "package: systemd does not run this host as root; the run under the service's restrictions skipped (systemd_path runs it under a systemd of its own)"
fi
echo "package: $(basename "$deb") passes lintian and holds the binary, the manual page, the docs and the units"
