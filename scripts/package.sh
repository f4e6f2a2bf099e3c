#!/bin/sh
# Builds the Debian package build/deb/qarvo-demo_<version>_amd64.deb.
# With --check (as CI calls it) it then checks the package: its file list and
# dependencies, lintian, and the unpacked program showing its window.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset deb >/dev/null
cmake --build --preset deb -j "$(nproc)"
cpack --preset deb >/dev/null
cache=build/deb/CMakeCache.txt
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
library_version=$(sed -n 's/^Version: //p' build/deb/packaging/qarvo.pc)
deb=build/deb/qarvo-demo_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
[ -f "$deb" ] || { echo "cpack did not make $deb" >&2; exit 1; }
echo "Built $deb"
[ "${1:-}" = "--check" ] || exit 0
packaging/debian/check_package.sh "$deb" "$version" "$library_version"
