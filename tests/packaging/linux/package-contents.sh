#!/usr/bin/env bash
# The Debian package's control fields and files: its name, version and architecture, Depends
# computed from the binary plus the decoration plugin, the fonts as Recommends, a real
# description; the installed layout below /usr with the desktop entry's Path in it, a stripped
# program, the copyright in Debian's format with the project's licence, and the changelog of
# this version.
#
#   package-contents.sh PACKAGE.deb VERSION APP_ID
set -euo pipefail
deb=$1 version=$2 id=$3

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
field() { dpkg-deb --field "$deb" "$1"; }

[ -f "$deb" ] || { echo "FAIL: no package $deb"; exit 1; }
dpkg-deb --info "$deb"

[ "$(field Package)" = quorvantide ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] \
    || fail "Architecture: $(field Architecture)"
# dpkg-shlibdeps names the libraries the program links, with versions.
for library in libc6 libstdc++6 libx11-6 libcairo2 libturbojpeg0 libfontconfig1 \
    libwayland-client0 libxkbcommon0 libdecor-0-0; do
    field Depends | tr ',' '\n' | grep -q "^ *$library (>= " || fail "Depends names no $library"
done
# The decoration plugin that libdecor loads at run time, which dpkg-shlibdeps cannot see.
field Depends | tr ',' '\n' | grep -qx ' *libdecor-0-plugin-1-cairo' \
    || fail "Depends names no libdecor-0-plugin-1-cairo"
[ "$(field Recommends)" = fonts-liberation2 ] || fail "Recommends: $(field Recommends)"
for name in Section Priority Maintainer Homepage; do
    [ -n "$(field "$name")" ] || fail "no $name"
done
# A synopsis, then an extended description of more than one line.
[ "$(field Description | wc -l)" -ge 3 ] || fail "a description of one or two lines"

contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|')
for file in /usr/bin/quorvantide /usr/share/quorvantide/data/image.jpg \
    "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml" \
    "/usr/share/icons/hicolor/32x32/apps/$id.png" "/usr/share/icons/hicolor/256x256/apps/$id.png" \
    /usr/share/man/man1/quorvantide.1.gz /usr/share/doc/quorvantide/copyright \
    /usr/share/doc/quorvantide/changelog.gz; do
    grep -qxF "$file" <<<"$contents" || fail "no $file in the package"
done
grep -v '^/usr/' <<<"$contents" | grep -v '^/$' && fail "files outside /usr"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
grep -qx 'Path=/usr/share/quorvantide' "$unpacked/usr/share/applications/$id.desktop" \
    || fail "the entry's $(grep '^Path=' "$unpacked/usr/share/applications/$id.desktop")"
readelf --sections "$unpacked/usr/bin/quorvantide" | grep -q '\.symtab' \
    && fail "the program is not stripped"
copyright=$unpacked/usr/share/doc/quorvantide/copyright
format=https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
[ "$(head -n 1 "$copyright")" = "Format: $format" ] \
    || fail "the copyright file is not in Debian's format"
grep -q '^License: Expat$' "$copyright" || fail "the copyright file names no Expat (MIT) licence"
grep -q '^ Permission is hereby granted, free of charge' "$copyright" \
    || fail "the copyright file lacks the licence's text"
zcat "$unpacked/usr/share/doc/quorvantide/changelog.gz" | head -n 1 \
    | grep -q "^quorvantide ($version) " || fail "the changelog does not begin with $version"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "the package holds what it should"
