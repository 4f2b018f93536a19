#!/usr/bin/env bash
# The include graph points one way: a file may include headers of its own
# layer and of the layers below it, never of a layer above. The layers, from
# the bottom (folders of src/; "build" is the generated build_config.h):
#   text       byte strings, CP437, the error table
#   platform   the host: the disk interface, DOS names and drives, channels,
#              console, clock, environment, the built-in commands
#   state      the run's settings, services and record
#   phases     config, pages, scan, report
#   run        the driver, the settings step, --check, --make-list, main
# Within the phases the includes form no loop: a phase never includes one
# that includes it back (by way of others or not). Unit tests beside the code
# (src/*/*_test.cpp) follow their folder's layer, and may use tests/testkit.h.
# Exits 1, naming every include that points up and every loop.
set -euo pipefail
cd "$(dirname "$0")/../src"

layer_of() {
  case "$1" in
    build_config.h|text) echo 0 ;;
    platform) echo 1 ;;
    state) echo 2 ;;
    config|pages|scan|report) echo 3 ;;
    run) echo 4 ;;
    testkit.h) echo test ;;
    *) echo "layers.sh: folder '$1' is in no layer" >&2; exit 2 ;;
  esac
}

bad=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for file in */*.h */*.cpp; do
  mine_folder=${file%%/*}
  mine=$(layer_of "$mine_folder")
  is_test=0
  case "$file" in *_test.cpp) is_test=1 ;; esac
  while read -r inc; do
    folder=${inc%%/*}
    [ "$folder" = "$inc" ] && folder=$inc  # a header without a folder
    theirs=$(layer_of "$folder")
    if [ "$theirs" = test ]; then
      if [ "$is_test" = 0 ]; then
        echo "layers.sh: $file includes $inc, the tests' helpers"
        bad=1
      fi
      continue
    fi
    if [ "$theirs" -gt "$mine" ]; then
      echo "layers.sh: $file includes $inc, a higher layer"
      bad=1
    fi
    if [ "$mine" = 3 ] && [ "$theirs" = 3 ] && [ "$folder" != "$mine_folder" ]; then
      echo "$mine_folder $folder" >>"$edges"
    fi
  done < <(sed -n 's/^#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done
# The phases' includes, folder to folder, put in an order: tsort names a loop.
if ! loops=$(sort -u "$edges" | tsort 2>&1 >/dev/null) || [ -n "$loops" ]; then
  echo "layers.sh: the phases include each other in a loop:"
  echo "$loops" | sed 's/^tsort: /  /'
  bad=1
fi
[ "$bad" -eq 0 ] && echo "layers.sh: every include points down or sideways, and the phases form no loop"
exit "$bad"
