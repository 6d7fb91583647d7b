#!/bin/sh
# Installs the Debian 12 packages Velmora needs and that are missing; silent when none are.
#   install-deps.sh          build and run the program
#   install-deps.sh --test   also what the test suite needs (keyring, sshd, VNC servers)
#   install-deps.sh --qt6    also the Qt 6 build of everything that does not need qtermwidget
#   install-deps.sh --bench  also what bench/vnc-link.sh needs (shaped links, TigerVNC's viewer)
set -eu

# The one list of packages.
build_packages="g++ cmake ninja-build pkg-config qtbase5-dev libqtermwidget5-1-dev libutf8proc-dev
    libvncserver-dev libgnutls28-dev libsecret-1-dev openssh-client ca-certificates fonts-dejavu-core"
test_packages="dbus gnome-keyring libsecret-tools openssh-server xvfb xauth
    tigervnc-standalone-server tigervnc-tools x11vnc openssl imagemagick x11-utils xdotool
    desktop-file-utils appstream dpkg-dev file librsvg2-bin git python3-gi zlib1g-dev"
qt6_packages="qt6-base-dev"
bench_packages="vde2 iproute2 python3 tigervnc-standalone-server tigervnc-viewer xvfb gcc libc6-dev
    libx11-dev libxdamage-dev libxfixes-dev libxtst-dev"

wanted=$build_packages
for arg in "$@"; do
    case $arg in
        --test) wanted="$wanted $test_packages" ;;
        --qt6) wanted="$wanted $qt6_packages" ;;
        --bench) wanted="$wanted $bench_packages" ;;
        *) echo "usage: $0 [--test] [--qt6] [--bench]" >&2; exit 2 ;;
    esac
done

missing=
for pkg in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing="$missing $pkg"
done
[ -n "$missing" ] || exit 0

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing:$missing"
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
