#!/usr/bin/env bash
# Compares the C names exported by the library with the lists in this folder (one name per line,
# '#' comments allowed). Only the C interface is promised, so an exported C++ (mangled) name fails
# as an unlisted one.
set -euo pipefail
lib=$1; dir=$2
expected=$(cat "$dir"/*.symbols | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v -e '^__odr_asan' -e '^$' | sort -u)
missing=$(comm -23 <(echo "$expected") <(echo "$actual"))
extra=$(comm -13 <(echo "$expected") <(echo "$actual"))
status=0
if [ -n "$missing" ]; then echo "listed but not exported:"; echo "$missing"; status=1; fi
if [ -n "$extra" ]; then echo "exported but not listed:"; echo "$extra"; status=1; fi
exit $status
