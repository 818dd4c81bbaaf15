#!/usr/bin/env bash
# The package as a system administrator installs it: `dpkg -i`, the program started through the
# installed desktop entry (the launch test on /usr), `dpkg --purge`, and then nothing of it left
# on the system: every path that dpkg listed for it is gone, unless it was there before.
#
# This really changes the system for a few seconds, so it runs only as root (exit 77, skipped,
# otherwise), one at a time on the machine (a lock shared by every build tree), never removes a
# quorvantide package it did not install itself, and purges whatever happens. A run killed
# before it could purge leaves a marker beside the lock, and the next run purges first.
#
#   dpkg-round-trip.sh PACKAGE.deb LAUNCH_TEST
set -euo pipefail
deb=$1 launch_test=$2
package=quorvantide

if [ "$(id -u)" != 0 ]; then
    echo "skipped: installing the package needs root"
    exit 77
fi

locks=/run/lock
[ -d "$locks" ] || locks=/tmp
exec 9>"$locks/quorvantide-package-test.lock"
if ! flock --wait 240 9; then
    echo "FAIL: another round trip has held $locks/quorvantide-package-test.lock for 4 minutes"
    exit 1
fi
marker=$locks/quorvantide-package-test.installed

status() { dpkg-query --show --showformat='${db:Status-Status}' "$package" 2>/dev/null || true; }
present() { case "$(status)" in '' | not-installed) return 1 ;; *) return 0 ;; esac; }

# dpkg waits for no one: a package manager busy elsewhere on the machine is waited for here.
dpkg_patiently() {
    local output attempt
    for attempt in $(seq 60); do
        if output=$(dpkg "$@" 2>&1); then
            echo "$output"
            return 0
        fi
        echo "$output"
        grep -q 'lock' <<<"$output" || return 1
        sleep 5
    done
    return 1
}

if present; then
    if [ -e "$marker" ]; then
        echo "== a round trip before this one was stopped before it could purge; purging"
        dpkg_patiently --purge "$package"
        rm -f "$marker"
    else
        echo "skipped: $package is installed on this system, not by this test; left alone"
        exit 77
    fi
fi

# The paths the package will own, and which of them the system had already.
mapfile -t paths < <(dpkg-deb --fsys-tarfile "$deb" | tar -t \
    | sed -E 's|^\./|/|; s|(.)/$|\1|' | grep -vx /)
declare -A existed
for path in "${paths[@]}"; do
    [ -e "$path" ] && existed[$path]=1
done

touch "$marker"
purge() {
    if present; then
        echo "== dpkg --purge $package"
        dpkg_patiently --purge "$package" || echo "FAIL: the purge failed; $package stays installed"
    fi
    present || rm -f "$marker"
}
trap purge EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

echo "== dpkg -i $deb"
dpkg_patiently --install "$deb" || { echo "FAIL: dpkg -i failed"; exit 1; }
[ "$(status)" = installed ] || fail "after dpkg -i the package is '$(status)'"
mapfile -t listed < <(dpkg --listfiles "$package" | grep -vx '/\.')
for path in "${paths[@]}"; do
    printf '%s\n' "${listed[@]}" | grep -qxF "$path" || fail "dpkg -L does not list $path"
done

echo "== started through /usr/share/applications"
QUORVANTIDE_INSTALLED_PREFIX=/usr "$launch_test" || fail "the installed program's launch test"

purge
present && fail "after the purge the package is '$(status)'"
for path in "${listed[@]}"; do
    if [ -e "$path" ] && [ -z "${existed[$path]:-}" ]; then
        fail "left behind: $path"
    fi
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "installed, started from its menu entry and purged without a trace"
