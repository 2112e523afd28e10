#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the running system need.
# Shared by run.sh and test.sh so that a fresh machine needs nothing by hand.
set -euo pipefail

packages=(
  g++ cmake make pkg-config ccache lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libboost-thread-dev libboost-system-dev libboost-date-time-dev
  libssl-dev nlohmann-json3-dev liblz4-dev libsqlite3-dev sqlite3
  qtbase5-dev qtbase5-private-dev qttools5-dev-tools xvfb fonts-dejavu-core fonts-wqy-microhei
  xauth
  qttranslations5-l10n shared-mime-info
  libpam0g-dev libsmbclient-dev samba smbclient
  libcurl4-openssl-dev
  libarchive-dev
  xdotool x11-utils
  breeze-icon-theme libqt5svg5
  hunspell hunspell-en-us
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
