#!/usr/bin/env bash
# Installs what is missing, builds a Release tree and starts the system on loopback.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

BUILD_DIR=build-release
source scripts/ccache-env.sh
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DHVK_BUILD_TESTS=OFF -DHVK_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

if [ -f scripts/start-system.sh ]; then
  exec bash scripts/start-system.sh "$BUILD_DIR/bin"
fi
echo "Built into $BUILD_DIR/bin."
echo "Once the host programs exist, this starts the console service on 127.0.0.1:4700"
echo "and three agents on 127.0.0.11-13:4698, each with its data below ./run-data/."
