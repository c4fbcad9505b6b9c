#!/bin/sh
# Builds Quillstead.dll for 32-bit and 64-bit Windows, quillstead.jar and the
# tools, then runs the demo under Wine with the 64-bit quill-run. On a fresh
# Debian 12 machine, run as root: it installs what is missing.
set -eu
cd "$(dirname "$0")"
tools/install-deps.sh
for arch in x86 x64; do
    cmake --preset "$arch" >/dev/null
    cmake --build --preset "$arch"
done
exec tools/demo.sh
