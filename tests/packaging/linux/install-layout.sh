#!/usr/bin/env bash
# `cmake --install` into prefixes given at install time, with and without DESTDIR: every file where
# GNUInstallDirs puts it, the desktop entry's Path naming the prefix (never the staging area), the
# icons of the sizes their folders say, nothing written outside the staging area, and the
# install's manifest listing every file, so that removing what it lists uninstalls.
#
#   install-layout.sh CMAKE BUILD_DIR WORK_DIR APP_ID
set -euo pipefail
cmake=$1 build=$2 work=$3 id=$4

rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expected_files() {
    cat <<EOF
bin/quorvantide
share/quorvantide/data/image.jpg
share/applications/$id.desktop
share/icons/hicolor/32x32/apps/$id.png
share/icons/hicolor/64x64/apps/$id.png
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/metainfo/$id.metainfo.xml
share/man/man1/quorvantide.1.gz
share/doc/quorvantide/copyright
share/doc/quorvantide/changelog.gz
EOF
}

# prefix|DESTDIR (empty for none); a relative prefix is taken from the folder installed from.
cases=(
    "$work/plain|"
    "$work/with space/and ünicode|"
    "relative/prefix|"
    "$work/not-created/usr|$work/staged"
)

for case in "${cases[@]}"; do
    given=${case%%|*}
    destdir=${case#*|}
    echo "== prefix '$given'${destdir:+, DESTDIR '$destdir'}"
    prefix=$given
    [[ $prefix = /* ]] || prefix=$work/$prefix
    (cd "$work" && DESTDIR=$destdir "$cmake" --install "$build" --component Unspecified \
        --prefix "$given") >"$work/install.log" 2>&1 || {
        cat "$work/install.log"
        fail "the install failed"
        continue
    }
    root=$destdir$prefix

    while read -r file; do
        [ -f "$root/$file" ] || fail "no $file"
    done < <(expected_files)
    diff <(expected_files | sort) <(cd "$root" && find . -type f | sed 's|^\./||' | sort) \
        || fail "other files than those expected (< expected, > installed)"

    path_line=$(grep '^Path=' "$root/share/applications/$id.desktop" || true)
    [ "$path_line" = "Path=$prefix/share/quorvantide" ] || fail "the entry says '$path_line'"

    for size in 32 64 128 256; do
        icon=$root/share/icons/hicolor/${size}x$size/apps/$id.png
        file -b "$icon" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" \
            || fail "$icon: $(file -b "$icon")"
    done

    if [ -n "$destdir" ] && [ -e "$prefix" ]; then
        fail "the install wrote to the prefix itself, $prefix, outside DESTDIR"
    fi

    # The manifest names the files where they will be used, without DESTDIR.
    manifest=$build/install_manifest_Unspecified.txt
    while read -r file; do
        grep -qxF "$prefix/$file" "$manifest" || fail "$file is not in the install's manifest"
    done < <(expected_files)
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "every install in place"
