#!/usr/bin/env bash
# The Debian package as make deb builds it (CPack, in the build given): its
# file list holds the binary, the manual page, the README and the systemd
# units, all under /usr; the service runs /usr/bin/dirweave with the env file
# a drop-in can change; and, where systemd-analyze exists, both units pass
# its verify (the service's binary pointed at the one unpacked).
#   tests/package.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing; skipped"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/dirweave-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/dirweave ./usr/share/man/man1/dirweave.1.gz ./usr/share/doc/dirweave/README.md \
         ./usr/lib/systemd/system/dirweave.service ./usr/lib/systemd/system/dirweave.timer; do
  grep -qxF "$f" <<<"$files" || fail "$f is not in the package: $files"
done
control=$(dpkg-deb -I "$deb")
for field in "Package: dirweave" "Section: hamradio"; do
  grep -qF "$field" <<<"$control" || fail "no '$field' in the control file"
done
grep -qE "Depends: .*libc6" <<<"$control" || fail "it does not depend on libc6"
for script in postinst prerm postrm; do
  grep -qE " $script +#!/bin/sh" <<<"$control" || fail "no $script script"
done

dpkg-deb -x "$deb" "$work/root"
units=$work/root/usr/lib/systemd/system
grep -qxF 'ExecStart=/usr/bin/dirweave --env ${DIRWEAVE_ENV}' "$units/dirweave.service" || fail "the service's ExecStart"
grep -qxF 'Environment=DIRWEAVE_ENV=/var/ax25/fbb/dirweave/dirweave.env' "$units/dirweave.service" ||
  fail "the service's default env file"
grep -qxF 'Persistent=true' "$units/dirweave.timer" || fail "the timer is not persistent"
grep -qxF 'OnCalendar=*:0/30' "$units/dirweave.timer" || fail "the timer is not every half hour"
"$work/root/usr/bin/dirweave" --version >/dev/null || fail "the packaged binary does not run"

if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  sed "s|^ExecStart=/usr/bin/dirweave|ExecStart=$work/root/usr/bin/dirweave|" "$units/dirweave.service" \
    >"$work/units/dirweave.service"
  cp "$units/dirweave.timer" "$work/units/"
  systemd-analyze verify --man=no "$work/units/dirweave.service" "$work/units/dirweave.timer" ||
    fail "systemd-analyze verify refuses the units"
  echo "package: the units pass systemd-analyze verify"
fi
echo "package: $(basename "$deb") holds the binary, the manual page, the README and the units"
