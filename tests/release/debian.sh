#!/usr/bin/env bash
# `debian.sh package DEB`: the Debian package as a distribution checks it: lintian with no error
# or warning, and none of the information tags that say a program or file is not as Debian
# builds it; both programs hardened (hardening-check). `debian.sh static BUILD`: the statically
# linked torusdata of BUILD hardened as far as that applies (not PIE, nothing bound at start):
# hardening-check reads a program's dynamic symbols, which a static one has none of, so its own
# objects are read for the stack protector and the fortified functions.
set -uo pipefail
status=0
# Debian 12's C library start files carry no control-flow protection marks, so no program that
# links them can; where they do, it is asked for.
cc=${CXX:-c++}
skip=()
readelf -n "$("$cc" -print-file-name=Scrt1.o)" 2>/dev/null | grep -q IBT || skip+=(--nocfprotection)

if [ "$1" = static ]; then
  build=$2
  [ -f "$build/src/torusdata" ] || { echo "SKIPPED: no default build to check"; exit 0; }
  calls=$(nm -u "$build"/src/CMakeFiles/torusdata.dir/torusdata/*.o "$build"/src/*/libtorus_*.a)
  grep -qx ' *U __stack_chk_fail' <<<"$calls" || { echo "debian: torusdata's code has no stack protector"; status=1; }
  grep -qE '^ *U __[a-z]+_chk$' <<<"$calls" || { echo "debian: torusdata's code calls no fortified function"; status=1; }
  readelf -lW "$build/src/torusdata" | grep -q GNU_RELRO || { echo "debian: torusdata has no read-only relocations"; status=1; }
  [ "$status" = 0 ] && echo "debian: the static torusdata has the stack protector, fortified functions and read-only relocations"
  exit "$status"
fi
deb=$2
report=$(lintian --display-info --fail-on error,warning "$deb" 2>/dev/null) || status=1
echo "$report"
if grep -E ': (hardening-[a-z-]+|binary-has-unneeded-section|extra-license-file) ' <<<"$report"; then
  echo "debian: lintian still finds the tags above" >&2
  status=1
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
hardening-check "${skip[@]}" "$root/usr/bin/torusdata" "$root/usr/bin/torus2wrl" || status=1
exit "$status"
