#!/bin/sh
# Builds the Debian packages libqarvo1, libqarvo-dev and qarvo-demo, their
# debug symbol packages and the source package into build/deb/, with
# debhelper from packaging/debian; the .changes file there names them all.
# With --check (as CI calls it) it then checks them (packaging/debian/
# check_package.sh, and install_test.sh, which installs and purges them as
# root), builds them a second time in another folder and fails unless the two
# builds are byte for byte the same.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh package
check=false
[ "${1:-}" = "--check" ] && check=true

# Every time stamp in the packages is the last commit's (dpkg-buildpackage
# would take the change log's otherwise), so each commit builds the same files.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
packages="libqarvo1 libqarvo-dev qarvo-demo libqarvo1-dbgsym qarvo-demo-dbgsym"

# Builds the packages into $1 from a copy of the source tree with
# packaging/debian as its debian/: dpkg-buildpackage writes its results beside
# the tree it builds, which must not be beside this checkout.
build() {
    out=$1
    source=$out/src/qarvo-demo-$version
    rm -rf "$out"
    mkdir -p "$source"
    if git rev-parse --git-dir >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard |
            while read -r file; do [ -e "$file" ] && echo "$file"; done |
            tar -cf - --no-recursion -T - | tar -xf - -C "$source"
    else
        tar -cf - --exclude=./build . | tar -xf - -C "$source"
    fi
    cp -R packaging/debian "$source/debian"
    echo "Building the packages in $out (log: $out/build.log)"
    if ! (cd "$source" && DEB_BUILD_OPTIONS="parallel=$(nproc)" \
            dpkg-buildpackage --build=full --no-sign) >"$out/build.log" 2>&1; then
        tail -n 60 "$out/build.log"
        echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
        exit 1
    fi
    # The upload as a whole, so that the .changes file finds every file it names.
    for file in "$out"/src/*.deb "$out"/src/*.dsc "$out"/src/*.tar.* "$out"/src/*.buildinfo \
            "$out"/src/*.changes; do
        mv "$file" "$out/"
        echo "Built $out/$(basename "$file")"
    done
}

build build/deb
$check || exit 0

library_version=$(sed -n 's/^Version: //p' build/deb/src/qarvo-demo-"$version"/obj-*/packaging/qarvo.pc)
packaging/debian/check_package.sh build/deb "$version" "$library_version"
# As root, on a system without them: installed, used, removed and purged.
packaging/debian/install_test.sh build/deb "$version"

# The same commit, built again from a copy in another folder.
build build/deb-again
same=true
for file in qarvo-demo_$version.dsc qarvo-demo_$version.tar.xz; do
    if cmp -s "build/deb/$file" "build/deb-again/$file"; then
        echo "PASS $file: two builds are identical"
    else
        echo "FAIL $file: two builds differ"
        same=false
    fi
done
for package in $packages; do
    deb=${package}_${version}_$arch.deb
    if cmp -s "build/deb/$deb" "build/deb-again/$deb"; then
        echo "PASS $deb: two builds are identical"
    else
        echo "FAIL $deb: two builds differ"
        same=false
    fi
done
$same
