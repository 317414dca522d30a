#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds in build/.
# Sourced by run.sh and test.sh; quick when everything is already there.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    # qt6-charts-dev needs libqt6opengl6-dev but only recommends it.
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-multimedia-dev libgl-dev
    # GTest's CMake files read the GMock ones when they are there.
    libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libimagequant-dev
    fonts-liberation fonts-liberation2 fontconfig
    libfftw3-dev libsndfile1-dev
    # The frame archive and forwarding to a telemetry database.
    libsqlite3-dev libcurl4-openssl-dev
    # The History window's plot.
    libqcustomplot-dev
    desktop-file-utils appstream dpkg-dev file lintian
)

source "$(dirname "${BASH_SOURCE[0]}")/install_missing.sh"
install_missing "${packages[@]}"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# CI sets VANTREL_WARNINGS_AS_ERRORS=ON; a user's build reports warnings and goes on.
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release \
    -DVANTREL_WARNINGS_AS_ERRORS="${VANTREL_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build "$root/build" -j"$(nproc)"
