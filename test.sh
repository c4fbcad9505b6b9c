#!/bin/sh
# Builds everything for 32-bit and 64-bit Windows and runs every test: the
# native tests of each architecture under Wine, and the Java tests once (the
# x64 tree registers them). The two trees are tested one after the other,
# since they share one Wine prefix. On a fresh Debian 12 machine, run as
# root: it installs what is missing first.
set -eu
cd "$(dirname "$0")"
tools/install-deps.sh

status=0
summary=""
for arch in x86 x64; do
    start=$(date +%s)
    result=passed
    cmake --workflow --preset "$arch" || { result=FAILED; status=1; }
    summary="$summary
$arch: configured, built and tested in $(($(date +%s) - start)) s, $result"
done
echo "test.sh:$summary"
exit $status
