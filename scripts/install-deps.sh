#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the program need.
# Idempotent, and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config lld
  nlohmann-json3-dev libfmt-dev libspdlog-dev libsqlite3-dev zlib1g-dev libicu-dev libssl-dev
  libcurl4-openssl-dev libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libx11-dev libxrandr-dev libxfixes-dev libxtst-dev libxres-dev libxi-dev
  xdg-utils
)
# Extra groups: "bench" adds the Danish word list, "browser" the real browser engine, "clang" the
# compiler of the test build, "fuzz" that compiler and the runtime of the fuzz targets, "demo" the
# Danish-English dictionary data that the demo service serves, "screen" what the demo needs to
# picture its window on a virtual display, "desktop" the virtual displays (Xvfb, and Xorg with its
# dummy driver for two monitors that are outputs), window managers (openbox, and icewm and xfwm4 as
# others), terminals (and an editor that shows one, and the software GL that one of them draws
# with), a graphical Emacs and X tools that the desktop's tests use, "package" the tools that check
# the Debian package, the desktop entry and the service's unit, and the sandbox that runs the
# service under the unit's limits (with libseccomp to build its system-call filter).
for group in "$@"; do
  case "$group" in
    bench) packages+=(wdanish) ;;
    browser) packages+=(chromium xvfb fonts-dejavu-core) ;;
    clang) packages+=(clang-16) ;;
    fuzz) packages+=(clang-16 libclang-rt-16-dev) ;;
    demo) packages+=(dict-freedict-dan-eng) ;;
    screen) packages+=(xdotool scrot) ;;
    desktop) packages+=(xvfb openbox icewm xfwm4 dbus-daemon xterm rxvt-unicode stterm gnome-console alacritty vim-gtk3
                      emacs-gtk libegl1 libgl1 libgl1-mesa-dri xdotool x11-utils x11-xserver-utils imagemagick trayer
                      xserver-xorg-core xserver-xorg-video-dummy) ;;
    package) packages+=(lintian desktop-file-utils systemd bubblewrap libseccomp-dev) ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

# One query for them all: each dpkg-query reads the whole package database.
declare -A installed=()
while read -r package status; do
  [ "$status" = "install ok installed" ] && installed[$package]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
