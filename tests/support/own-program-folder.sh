#!/usr/bin/env bash
# Runs a test program from a program folder of its own: usage
#   own-program-folder.sh <build>/bin <build>/bin/[sub/]program [arguments]
# The programs read their settings beside themselves ("MgrConfig.ini", "uxmeter.ini",
# "registry.ini") and the console its texts in ../lang and ../string, so a test that
# changes them must not change the build's shared ones: a test killed in the middle would
# leave its file there for every later run. Here the test gets <temp>/bin with every file
# of the build's bin/ hard-linked (copied where links cannot be made), its settings files
# copied (a hard link would carry an in-place write back), and res/, lang/ and string/
# copied beside it. The folder goes when the test ends; one left by a killed test is under
# <build>/own-folders/, where nothing reads it. That folder sits beside bin/ on the same file
# system, so the links can be made (a /tmp on tmpfs would take a full copy of every program).
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 <bin folder> <program> [arguments]" >&2
  exit 2
fi
bin=$(readlink -f "$1") || exit 2
program=$(readlink -f "$2") || exit 2
shift 2
case "$program" in
  "$bin"/*) relative=${program#"$bin"/} ;;
  *) echo "$program is not below $bin" >&2; exit 2 ;;
esac
base=$(dirname "$bin")

mkdir -p "$base/own-folders" || exit 2
root=$(mktemp -d "$base/own-folders/hvk-programs-XXXXXX") || exit 2
trap 'rm -rf "$root"' EXIT

if ! cp -al "$bin" "$root/bin" 2>/dev/null; then
  rm -rf "$root/bin"
  cp -a "$bin" "$root/bin" || exit 2
fi
# Settings and texts: own copies, so that writing one in place leaves the build's alone.
find "$root/bin" -type f \( -name '*.ini' -o -name '*.xml' -o -name '*.txt' -o -name '*.json' \) \
  -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv -f "$f.own" "$f"; done' sh {} + || exit 2
for tree in res lang string; do
  if [ -d "$base/$tree" ]; then
    cp -a "$base/$tree" "$root/$tree" || exit 2
  fi
done

# The test runs in the foreground: a time-out or Ctrl-C reaches it as before (ctest ends the
# whole tree, the terminal the whole group), and the folder goes once it has ended.
cd "$root/bin" || exit 2
export HVK_OWN_PROGRAM_FOLDER="$root"
"$root/bin/$relative" "$@"
