#!/usr/bin/env bash
# Sets Quorvel up on Debian 12: installs whatever package is missing, builds, then either starts
# the program (`run`) or runs the whole test suite (`test`).
set -euo pipefail

usage() { echo "usage: $0 run|test" >&2; exit 2; }
[ $# -eq 1 ] || usage
mode=$1
cd "$(dirname "$0")/.."

build_packages=(
    cmake ninja-build pkg-config g++
    qt6-base-dev qt6-declarative-dev qt6-svg-dev qcoro-qt6-dev
    libsecret-1-dev libtesseract-dev libcurl4-openssl-dev tesseract-ocr-eng tesseract-ocr-kor
    libxtst-dev libx11-dev libxext-dev libxkbcommon-dev libxkbcommon-x11-dev libpng-dev libxrandr-dev
    libdeflate-dev
)
runtime_packages=(
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtquick-templates
    qml6-module-qtquick-shapes qml6-module-qtqml-models qt6-qpa-plugins
    gnome-keyring xdg-utils xkb-data
)
test_packages=(
    qml6-module-qttest xvfb xauth x11-utils x11-xserver-utils xdotool wmctrl openbox trayer
    libgl1-mesa-dri fonts-dejavu-core libcpp-httplib-dev dbus
    fonts-nanum fonts-liberation
    libglib2.0-bin
)

install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build <folder> [cmake options…]
build() {
    local folder=$1
    shift
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$folder" --parallel
}

case "$mode" in
run)
    install_missing "${build_packages[@]}" "${runtime_packages[@]}"
    build build -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF
    exec build/src/app/quorvel
    ;;
test)
    install_missing "${build_packages[@]}" "${runtime_packages[@]}" "${test_packages[@]}"
    build build -DQUORVEL_BUILD_TESTS=ON
    if [ "${QUORVEL_SANITIZED_SUITE:-0}" != 1 ]; then
        exec tools/run-tests.sh build
    fi
    tools/run-tests.sh build
    # The same suite once more with AddressSanitizer and UBSan, in a folder of its own.
    build build-asan -DQUORVEL_BUILD_TESTS=ON -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_SANITIZE=ON
    exec tools/run-sanitized-tests.sh build-asan
    ;;
*) usage ;;
esac
