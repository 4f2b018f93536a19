#!/usr/bin/env bash
# The include graph points one way: a file may include headers of its own
# layer and of the layers below it, never of a layer above. The layers, from
# the bottom (folders of src/; "build" is the generated build_config.h):
#   text       byte strings, CP437, the error table
#   platform   the host: the disk interface, DOS names and drives, channels,
#              console, clock, environment, the built-in commands
#   state      the run's record
#   phases     config, scan, pages, report
#   run        the driver, --check and main
# Exits 1, naming every include that points up.
set -euo pipefail
cd "$(dirname "$0")/../src"

layer_of() {
  case "$1" in
    build_config.h|text) echo 0 ;;
    platform) echo 1 ;;
    state) echo 2 ;;
    config|scan|pages|report) echo 3 ;;
    run) echo 4 ;;
    *) echo "layers.sh: folder '$1' is in no layer" >&2; exit 2 ;;
  esac
}

bad=0
for file in */*.h */*.cpp; do
  case "$file" in *_test.cpp) continue ;; esac
  mine=$(layer_of "${file%%/*}")
  while read -r inc; do
    folder=${inc%%/*}
    [ "$folder" = "$inc" ] && folder=$inc  # a header without a folder
    theirs=$(layer_of "$folder")
    if [ "$theirs" -gt "$mine" ]; then
      echo "layers.sh: $file includes $inc, a higher layer"
      bad=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done
[ "$bad" -eq 0 ] && echo "layers.sh: every include points down or sideways"
exit "$bad"
