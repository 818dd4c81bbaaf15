#!/usr/bin/env bash
# Debian's lintian on the package, its whole report shown (information and pedantic tags too):
# no error, and no warning but those kept below, each with its reason.
#
#   lintian.sh PACKAGE.deb
set -euo pipefail
deb=$1

# Warnings kept, as "tag: reason". None at present.
kept=()

status=0
report=$(lintian --display-info --pedantic --fail-on none "$deb" 2>&1) || status=$?
echo "$report"

failures=0
if [ "$status" -ne 0 ]; then
    echo "FAIL: lintian itself failed ($status)"
    failures=$((failures + 1))
fi
while read -r tag; do
    known=no
    for entry in "${kept[@]}"; do
        [ "${entry%%:*}" = "$tag" ] && known=yes
    done
    if [ $known = no ]; then
        echo "FAIL: lintian warns $tag"
        failures=$((failures + 1))
    fi
done < <(grep '^W: ' <<<"$report" | sed -E 's/^W: [^:]+: ([^ ]+).*/\1/' | sort -u)
while read -r line; do
    echo "FAIL: $line"
    failures=$((failures + 1))
done < <(grep '^E: ' <<<"$report" || true)

[ "$failures" -eq 0 ] || exit 1
echo "lintian: no errors, no warnings but those kept (${#kept[@]})"
