# Cross build for 64-bit ARM Linux (arm64, as on a phone) with Debian's cross toolchain
# (g++-aarch64-linux-gnu) and the arm64 libraries installed beside the build machine's own through
# multiarch: headers in /usr/include (shared) and /usr/include/aarch64-linux-gnu, libraries and
# .pc files in /usr/lib/aarch64-linux-gnu. `./dev cross arm64` installs all of it and builds into
# build/arm64; the test programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch has no separate sysroot: the arm64 files sit under / beside the amd64 ones, so the
# searches stay rooted at / and find the arm64 copies through CMAKE_LIBRARY_ARCHITECTURE. Programs
# (msgfmt, clang-format, Python) are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads only the arm64 .pc files (and the arch-independent ones in /usr/share), never
# the amd64 ones in /usr/lib/x86_64-linux-gnu/pkgconfig.
set(PKG_CONFIG_EXECUTABLE /usr/bin/pkg-config CACHE FILEPATH "pkg-config for the arm64 libraries")
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs (and the discovery of GoogleTest cases at build time) run through qemu-user with
# the arm64 dynamic loader and libraries that multiarch installed (libc6:arm64): not the cross
# toolchain's own copy in /usr/aarch64-linux-gnu, whose glibc may be an older point release than
# the libc6:arm64 the libraries above were built against.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 CACHE STRING "runs the arm64 test programs")
