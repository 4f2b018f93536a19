#!/bin/sh
# Builds the Debian package: the tool configured for /usr with Debian's own
# build flags (hardening: fortify, stack protector, relro, bindnow, PIE), the
# binary stripped, the maintainer options passed through; prints the .deb.
#   dist/make-deb.sh SOURCE_DIR BUILD_DIR [JOBS]
# MAINTAINER_CALL, MAINTAINER_NAME, MAINTAINER_MAILBOX, MAINTAINER_ADDRESS
# and CREDIT_LINE, when set, give this build's maintainer.
set -eu
src=$1 build=$2 jobs=${3:-2}
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" 2>/dev/null || true; }
set -- -DCMAKE_BUILD_TYPE=None -DDIRWEAVE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  "-DCMAKE_C_FLAGS=$(flags CFLAGS) $(flags CPPFLAGS)" "-DCMAKE_CXX_FLAGS=$(flags CXXFLAGS) $(flags CPPFLAGS)" \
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
