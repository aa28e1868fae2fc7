#!/usr/bin/env bash
# Fails when a binary of the OpenGL ES-only build needs a desktop GL library (libGL, libOpenGL,
# GLX, libepoxy, which would pick desktop GL at run time) or does not need libGLESv2.
# Usage: tools/checks/gles_only.sh BINARY...
set -euo pipefail
bad=0
for bin in "$@"; do
    needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    if grep -E '^lib(GL|OpenGL|GLX|epoxy)\.so' <<<"$needed"; then
        echo "gles_only: $bin needs desktop GL (above)" >&2
        bad=1
    fi
    grep -q '^libGLESv2\.so' <<<"$needed" || { echo "gles_only: $bin does not need libGLESv2" >&2; bad=1; }
    # Nor may a desktop-only entry point be called by name.
    if nm -D --undefined-only "$bin" | grep -E ' (glX|epoxy_)'; then
        echo "gles_only: $bin calls desktop GL entry points (above)" >&2
        bad=1
    fi
done
[ "$bad" = 0 ] && echo "gles_only: $# binaries use OpenGL ES alone"
exit "$bad"
