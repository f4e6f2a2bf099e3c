#!/bin/sh
# Installs the three packages with dpkg, uses them as installed (the program
# shows its window with the installed library; a C program builds with the
# system's pkg-config, which gives -lQarvo alone, and runs through the
# loader's cache; the autopkgtest passes), then removes and
# purges them: the system must hold the same files as before, and the loader's
# cache no libQarvo. Needs root and a system with none of the three on it;
# otherwise it says why and checks nothing.
# usage: install_test.sh DIR VERSION   (DIR holds the .deb files)
set -eu
dir=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
top=$here/../..
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
packages="libqarvo1 libqarvo-dev qarvo-demo"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP install, remove and purge: not root"
    exit 0
fi
for package in $packages; do
    if [ -n "$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | tr -d ' ')" ] &&
        ! dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^un'; then
        echo "SKIP install, remove and purge: $package is on this system already"
        exit 0
    fi
done

work=$(mktemp -d)
installed=false
cleanup() {
    # shellcheck disable=SC2086
    if $installed; then dpkg --purge $packages >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { echo "PASS $*"; }

# dpkg once another dpkg or apt run has let go of its lock (up to 2 minutes).
run_dpkg() {
    tries=0
    until dpkg "$@" >"$work/dpkg.log" 2>&1; do
        if ! grep -q 'lock' "$work/dpkg.log" || [ "$tries" -ge 60 ]; then
            cat "$work/dpkg.log"
            return 1
        fi
        tries=$((tries + 1))
        sleep 2
    done
}

# The files of the system, by name; caches and logs that dpkg and its
# triggers rewrite are left out.
snapshot() {
    find /usr /etc /opt /var/lib -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt \
        -o -path /var/lib/ucf -o -path /etc/ld.so.cache \) -prune -o -print 2>/dev/null | sort
}
snapshot >"$work/before"

debs=""
for package in $packages; do debs="$debs $dir/${package}_${version}_$arch.deb"; done
# shellcheck disable=SC2086
if run_dpkg --install $debs; then
    installed=true
    pass "dpkg --install of the three packages"
else
    fail "dpkg --install"
    exit 1
fi

library=/usr/lib/$multiarch/libQarvo.so.1
# (/lib is /usr/lib on Debian 12, and the cache may name either.)
if ldconfig -p | grep -q "libQarvo.so.1 .*=> \(/usr\)\?/lib/$multiarch/libQarvo.so.1\$"; then
    pass "the loader's cache holds libQarvo.so.1 (ldconfig trigger)"
else
    fail "the loader's cache lacks libQarvo.so.1"
fi
# shellcheck disable=SC2016
if env -u LD_LIBRARY_PATH "$top/scripts/with-window.sh" /usr/bin/qarvo-demo sh -c '
        [ "$(xdotool getwindowname "$QARVO_WINDOW")" = "Демонстрация Qarvo" ] &&
            grep -q " $1\$" "/proc/$QARVO_PID/maps"
    ' sh "$(readlink -f "$library")"; then
    pass "the installed program shows its window, with the installed library"
else
    fail "the installed program does not start as it should"
fi
# shellcheck disable=SC2046
if cc -std=c99 -Wall -Wextra -Werror -o "$work/consumer" "$top/packaging/consumer/consumer.c" \
        $(pkg-config --cflags --libs qarvo) && env -u LD_LIBRARY_PATH "$work/consumer" >/dev/null; then
    pass "a C program builds with the system's pkg-config and runs"
else
    fail "a C program against the installed library"
fi
flags=$(pkg-config --cflags --libs qarvo | sed 's/ *$//')
if [ "$flags" = "-lQarvo" ]; then
    pass "pkg-config --cflags --libs qarvo gives $flags alone"
else
    fail "pkg-config --cflags --libs qarvo gives '$flags', not -lQarvo alone"
fi
# The autopkgtest, as autopkgtest runs it against the installed packages.
mkdir -p "$work/autopkgtest"
if AUTOPKGTEST_TMP="$work/autopkgtest" sh "$here/tests/build-consumer" >"$work/autopkgtest.log" 2>&1; then
    pass "the autopkgtest build-consumer against the installed libqarvo-dev"
else
    fail "the autopkgtest build-consumer:"; cat "$work/autopkgtest.log"
fi

# shellcheck disable=SC2086
if run_dpkg --remove $packages; then pass "dpkg --remove"; else fail "dpkg --remove"; fi
# shellcheck disable=SC2086
if run_dpkg --purge $packages; then installed=false; pass "dpkg --purge"; else fail "dpkg --purge"; fi
snapshot >"$work/after"
if diff -u "$work/before" "$work/after" >"$work/left.diff"; then
    pass "after purging, the system holds the same files as before"
else
    fail "installing and purging changed the files of the system:"; cat "$work/left.diff"
fi
if ldconfig -p | grep -q libQarvo; then fail "the loader's cache still holds libQarvo"; else pass "the loader's cache holds no libQarvo"; fi

[ "$failures" -eq 0 ]
