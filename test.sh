#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Exits with ctest's status.
set -euo pipefail
cd "$(dirname "$0")"

started=$SECONDS
bash scripts/install-deps.sh
setup_done=$SECONDS

BUILD_DIR=${HVK_TEST_BUILD_DIR:-build}
JOBS=$(nproc)

source scripts/ccache-env.sh
mkdir -p "$BUILD_DIR"
export CCACHE_STATSLOG=$(cd "$BUILD_DIR" && pwd)/ccache-stats.log
rm -f "$CCACHE_STATSLOG"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DHVK_SANITIZE=ON -DHVK_EMAIL_TEST_CA_HOOK=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
build_done=$SECONDS
if [ -f "$CCACHE_STATSLOG" ]; then
  echo "ccache, this build:"
  ccache --show-log-stats | sed 's/^/  /'
fi

export QT_QPA_PLATFORM=offscreen
# Consoles that a test starts on an X server of its own draw without OpenGL: Mesa's software
# driver, loaded for the server's GLX and unloaded at exit, leaves a block that the leak check
# reports as the console's.
export QT_XCB_GL_INTEGRATION=none
# A test that does not choose its own data folder must still never write below /var/lib.
mkdir -p "$BUILD_DIR/test-data"
export HVK_COMMON_APPDATA=${HVK_COMMON_APPDATA:-$(cd "$BUILD_DIR/test-data" && pwd)}
# A console without a data folder keeps its key in its user's configuration folder; the
# tests' consoles keep theirs below the test data, not in the home folder.
export XDG_CONFIG_HOME="$HVK_COMMON_APPDATA/config"
# LeakSanitizer's own tracking of the dynamic TLS blocks of loaded modules reads stale
# entries at exit and crashes the leak check ("Tracer caught signal 11"); with the
# interception off, those blocks are simply not scanned as roots.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0}

cd "$BUILD_DIR"
# The tests write up to about 2 GB at once (their databases, logs and program folders, most
# below ${TMPDIR:-/tmp}); a disk that fills makes them fail on writes that say nothing of it.
for folder in . "${TMPDIR:-/tmp}"; do
  free_mb=$(df -Pm "$folder" | awk 'NR == 2 { print $4 }')
  echo "Free disk for $(cd "$folder" && pwd): ${free_mb} MB"
  if [ "${free_mb:-0}" -lt 3000 ]; then
    echo "warning: less than 3 GB free there; tests that write may fail for want of space" >&2
  fi
done
set +e
# Most test programs wait on processes, sockets and windows rather than compute, so ctest
# runs two at once per core; the ones that keep cores busy (the fuzzers, the connection
# floods) say so with their PROCESSORS property and take two of these places each.
ctest --output-on-failure -j "$((2 * JOBS))" --timeout 600
status=$?
tests_done=$SECONDS
if [ $status -ne 0 ]; then
  echo "Free disk after the tests: $(df -Pm . | awk 'NR == 2 { print $4 }') MB for the build, $(df -Pm "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $4 }') MB for ${TMPDIR:-/tmp}"
fi
echo "Time: set-up $((setup_done - started)) s, build $((build_done - setup_done)) s, tests $((tests_done - build_done)) s"
exit $status
