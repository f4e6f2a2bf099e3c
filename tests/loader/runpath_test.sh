#!/bin/sh
# No binary may make the loader search the current folder: an empty entry in a
# RUNPATH or RPATH means just that, so a library planted in the folder a
# program is started from would be loaded. The Qarvo library needs no RUNPATH
# at all. Reads the dynamic section of every ELF file under each folder given.
# With --install, first installs the build tree into a scratch root (DESTDIR)
# and checks that too.
# usage: runpath_test.sh READELF [--install CMAKE BUILD_DIR WORK_DIR] FOLDER...
set -eu
readelf=$1
shift
if [ "${1:-}" = "--install" ]; then
    cmake=$2 build=$3 work=$4
    shift 4
    rm -rf "$work"
    mkdir -p "$work"
    DESTDIR=$work/root "$cmake" --install "$build" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; echo "FAIL cmake --install"; exit 1; }
    set -- "$@" "$work/root"
fi

status=0
for folder in "$@"; do
    # readelf names each file when given more than one, hence /dev/null first;
    # files that are not ELF only make it complain on stderr.
    find "$folder" -type f -exec "$readelf" -d /dev/null {} + 2>/dev/null | awk -v folder="$folder" '
        /^File: / { file = substr($0, 7); next }
        /^Dynamic section at offset/ { ++dynamic; if (file ~ /\/libQarvo\.so\.[0-9.]*$/) ++libraries }
        /\((RUNPATH|RPATH)\)/ {
            entry = $0
            sub(/^[^[]*\[/, "", entry)
            sub(/\][^]]*$/, "", entry)
            kind = $0 ~ /RUNPATH/ ? "RUNPATH" : "RPATH"
            n = split(entry, parts, ":")
            empty = entry == ""
            for (i = 1; i <= n; ++i) if (parts[i] == "") empty = 1
            if (empty) { print "FAIL " file ": empty entry in " kind " [" entry "]"; ++failed }
            if (file ~ /\/libQarvo\.so/) { print "FAIL " file ": the library has a " kind " [" entry "]"; ++failed }
            ++paths
        }
        END {
            if (libraries == 0) { print "FAIL " folder ": no Qarvo library found"; ++failed }
            printf "%s %s: %d binaries, %d with a search path\n", failed ? "FAIL" : "PASS", folder, dynamic, paths
            exit failed ? 1 : 0
        }' || status=1
done
exit "$status"
