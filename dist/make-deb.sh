#!/bin/sh
# Builds the Debian package: the tool configured for /usr with Debian's own
# build flags (hardening: fortify, stack protector, relro, bindnow, PIE), the
# binary stripped, the maintainer options passed through; prints the .deb.
#   dist/make-deb.sh SOURCE_DIR BUILD_DIR [JOBS]
# MAINTAINER_CALL, MAINTAINER_NAME, MAINTAINER_MAILBOX, MAINTAINER_ADDRESS
# and CREDIT_LINE, when set, give this build's maintainer.
# Reproducible: two builds of the same tree give the same .deb. Every
# timestamp is the changelog's last date (SOURCE_DATE_EPOCH, unless given),
# and no path of the source or build directory is left in the binary.
set -eu
src=$1 build=$2 jobs=${3:-2}
mkdir -p "$build"
src_abs=$(cd "$src" && pwd) build_abs=$(cd "$build" && pwd)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  released=$(sed -n 's/^ -- .*>  //p' "$src/dist/changelog" | head -1)
  SOURCE_DATE_EPOCH=$(date -d "$released" +%s)
fi
export SOURCE_DATE_EPOCH
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" 2>/dev/null || true; }
# GCC tries the last map first: the build directory may lie in the source.
paths="-ffile-prefix-map=$src_abs=/src -ffile-prefix-map=$build_abs=/build"
set -- -DCMAKE_BUILD_TYPE=None -DDIRWEAVE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr -DDIRWEAVE_PACKAGE=ON \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  "-DCMAKE_C_FLAGS=$(flags CFLAGS) $(flags CPPFLAGS) $paths" \
  "-DCMAKE_CXX_FLAGS=$(flags CXXFLAGS) $(flags CPPFLAGS) $paths" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS) -pie"
for option in MAINTAINER_CALL MAINTAINER_NAME MAINTAINER_MAILBOX MAINTAINER_ADDRESS CREDIT_LINE; do
  eval "value=\${$option:-}"
  [ -n "$value" ] && set -- "$@" "-DDIRWEAVE_$option=$value"
done
cmake -S "$src" -B "$build" "$@" >/dev/null
cmake --build "$build" -j "$jobs" --target dirweave manual_page >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/*.deb
