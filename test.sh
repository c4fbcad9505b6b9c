#!/bin/sh
# Builds everything for 32-bit, ARM64 and 64-bit Windows, in that order, and
# runs every test: the native tests of x86 and x86-64 under Wine, the static
# checks of the ARM64 DLLs (nothing here runs them), and the Java tests once
# (the x64 tree registers them, and packs the jar with every tree's DLLs, so
# it comes last). The x86 and x64 trees share one Wine prefix, so the trees
# are tested one after the other. On a fresh Debian 12 machine, run as root:
# it installs what is missing first.
set -eu
cd "$(dirname "$0")"
tools/install-deps.sh

# Each step of each tree is timed; a failed tree does not stop the other.
status=0
summary=""
for arch in x86 arm64 x64; do
    line="$arch:"
    result=passed
    for step in configure build test; do
        start=$(date +%s)
        case $step in
        configure) command="cmake --preset $arch" ;;
        build) command="cmake --build --preset $arch" ;;
        test) command="ctest --preset $arch" ;;
        esac
        if ! $command; then
            result="FAILED in $step"
            status=1
        fi
        line="$line $step $(($(date +%s) - start)) s,"
        [ "$result" = passed ] || break
    done
    summary="$summary
$line $result"
done
echo "test.sh, seconds per step:$summary"
exit $status
