#!/bin/sh
# Checks of the desktop integration and the Debian package.
#   check-packaging.sh CHECK SOURCE_DIR BUILD_DIR SCRATCH_DIR ICON_SIZE...
# CHECK is one of desktop-entry, metainfo, icons, install, deb. Everything is written below
# SCRATCH_DIR, which is emptied first.
set -eu

if [ $# -lt 5 ]; then
    echo "usage: $0 CHECK SOURCE_DIR BUILD_DIR SCRATCH_DIR ICON_SIZE..." >&2
    exit 2
fi
check=$1
source_dir=$2
build_dir=$3
scratch=$4
shift 4
sizes=$*
packaging=$source_dir/packaging
rm -rf "$scratch"
mkdir -p "$scratch"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Every file the program installs, relative to the prefix, sorted.
expected_files() {
    {
        echo bin/velmora
        echo libexec/velmora-askpass
        echo share/applications/velmora.desktop
        echo share/metainfo/velmora.metainfo.xml
        echo share/icons/hicolor/scalable/apps/velmora.svg
        for size in $sizes; do
            echo "share/icons/hicolor/${size}x$size/apps/velmora.png"
        done
    } | LC_ALL=C sort
}

# compare_lists WHAT EXPECTED_FILE ACTUAL_FILE
compare_lists() {
    if ! diff -u "$2" "$3" >"$scratch/lists.diff"; then
        cat "$scratch/lists.diff" >&2
        fail "$1 differ from the expected list (- expected, + found)"
    fi
}

# check_png FILE SIZE: a PNG of SIZE x SIZE pixels with an alpha channel.
check_png() {
    description=$(file -b "$1")
    case $description in
        "PNG image data, $2 x $2, 8-bit/color RGBA"*) ;;
        *) fail "$1: expected a $2 x $2 RGBA PNG, found: $description" ;;
    esac
}

# validate_desktop_entry FILE: desktop-file-validate fails only on some errors and reports the
# others, and the warnings, on its output; a sound entry gives none.
validate_desktop_entry() {
    if ! report=$(desktop-file-validate "$1" 2>&1) || [ -n "$report" ]; then
        fail "desktop-file-validate $1: $report"
    fi
}

# desktop_value FILE KEY: the value of KEY in the [Desktop Entry] group.
desktop_value() {
    sed -n '/^\[Desktop Entry\]/,/^\[/s/^'"$2"'=//p' "$1"
}

case $check in
desktop-entry)
    validate_desktop_entry "$packaging/velmora.desktop"
    ;;

metainfo)
    appstreamcli validate --no-net "$packaging/velmora.metainfo.xml"
    ;;

icons)
    # The committed PNGs must be renderings of the current SVG: a changed SVG whose PNGs were not
    # rendered again would show one icon in the menu and another in the task bar.
    # shellcheck disable=SC2086 # the sizes are numbers, one argument each
    sh "$packaging/icons/render-icons.sh" "$packaging/icons/hicolor" "$scratch" $sizes
    for size in $sizes; do
        committed=$packaging/icons/hicolor/${size}x$size/apps/velmora.png
        check_png "$committed" "$size"
        # RMSE as a fraction of the full range, in parentheses; tolerant of renderer versions.
        distance=$(compare -metric RMSE "$committed" "$scratch/${size}x$size/apps/velmora.png" \
            null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')
        [ -n "$distance" ] || fail "$committed: could not be compared with a fresh rendering"
        awk -v d="$distance" 'BEGIN { exit !(d <= 0.01) }' ||
            fail "$committed differs from velmora.svg (RMSE $distance): run the velmora_render_icons target"
    done
    ;;

install)
    dest=$scratch/destdir
    DESTDIR=$dest cmake --install "$build_dir" --prefix /usr >"$scratch/install.log"
    expected_files >"$scratch/expected"
    (cd "$dest/usr" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/installed"
    compare_lists "installed files" "$scratch/expected" "$scratch/installed"

    [ -x "$dest/usr/bin/velmora" ] || fail "bin/velmora is not executable"
    file -b "$dest/usr/bin/velmora" | grep -q '^ELF .* executable' ||
        fail "bin/velmora is no ELF executable: $(file -b "$dest/usr/bin/velmora")"
    [ -x "$dest/usr/libexec/velmora-askpass" ] || fail "libexec/velmora-askpass is not executable"

    desktop=$dest/usr/share/applications/velmora.desktop
    validate_desktop_entry "$desktop"
    [ "$(desktop_value "$desktop" Exec)" = velmora ] || fail "Exec is not the installed velmora"
    [ "$(desktop_value "$desktop" Icon)" = velmora ] || fail "Icon is not the installed velmora"
    for size in $sizes; do
        check_png "$dest/usr/share/icons/hicolor/${size}x$size/apps/velmora.png" "$size"
    done
    file -b "$dest/usr/share/icons/hicolor/scalable/apps/velmora.svg" | grep -q '^SVG' ||
        fail "the scalable icon is no SVG"

    metainfo=$dest/usr/share/metainfo/velmora.metainfo.xml
    appstreamcli validate --no-net "$metainfo"
    grep -q '<launchable type="desktop-id">velmora.desktop</launchable>' "$metainfo" ||
        fail "the metadata does not launch velmora.desktop"
    ;;

deb)
    # Bounded, and everything cpack writes stays below the scratch directory.
    timeout 240 cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch" \
        >"$scratch/cpack.log" 2>&1 || {
        cat "$scratch/cpack.log" >&2
        fail "cpack -G DEB failed"
    }
    set -- "$scratch"/velmora_*.deb
    if [ $# -ne 1 ] || [ ! -f "$1" ]; then
        fail "expected one velmora_*.deb in $scratch, found: $*"
    fi
    deb=$1
    dpkg-deb -c "$deb" | tee "$scratch/contents"
    expected_files | sed 's|^|usr/|' >"$scratch/expected"
    # Regular files of the listing: the path is the sixth column, "./usr/...".
    awk '/^-/ { sub(/^\.\//, "", $6); print $6 }' "$scratch/contents" | LC_ALL=C sort \
        >"$scratch/packaged"
    compare_lists "packaged files" "$scratch/expected" "$scratch/packaged"
    grep -q '^-rwxr-xr-x .* \./usr/bin/velmora$' "$scratch/contents" ||
        fail "usr/bin/velmora is not packaged as an executable"
    grep -q '^-rwxr-xr-x .* \./usr/libexec/velmora-askpass$' "$scratch/contents" ||
        fail "usr/libexec/velmora-askpass is not packaged as an executable"

    [ "$(dpkg-deb -f "$deb" Package)" = velmora ] || fail "the package is not called velmora"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    # openssh-client and ca-certificates by name; the libraries as dpkg-shlibdeps found them in the executable.
    for package in openssh-client ca-certificates libc6 libqt5widgets5; do
        printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$package\( \|$\)" ||
            fail "Depends lacks $package: $depends"
    done
    ;;

*)
    fail "unknown check '$check'"
    ;;
esac
echo "PASS: $check"
