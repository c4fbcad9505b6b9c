#!/bin/sh
# Builds Quillstead.dll for 32-bit, ARM64 and 64-bit Windows, quillstead.jar
# (in the x64 tree, with every tree's DLLs, so last) and the tools, then runs
# the demo under Wine with the 64-bit quill-run. On a fresh Debian 12 machine,
# run as root: it installs what is missing.
set -eu
cd "$(dirname "$0")"
tools/install-deps.sh
for arch in x86 arm64 x64; do
    cmake --preset "$arch" >/dev/null
    cmake --build --preset "$arch"
done
exec tools/demo.sh
