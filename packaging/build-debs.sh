#!/usr/bin/env bash
# Builds the Debian packages busline and busline-server from this source tree and checks them
# with lintian. The tree (without build/ and .git) is copied to OUT/busline-VERSION with
# packaging/debian laid in as debian/, and dpkg-buildpackage builds there; the packages land in
# OUT. The copy and its CMake build folder are kept, so a second run rebuilds only what changed.
#   build-debs.sh [OUT]       (default: build/packages; BUSLINE_JOBS sets the parallel jobs)
# Exits non-zero when the build fails, when lintian reports an error or a hardening tag, or when
# blhc finds a compile or link line without Debian's hardening flags.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$src/build/packages}" && cd "${1:-$src/build/packages}" && pwd)
jobs=${BUSLINE_JOBS:-$(nproc)}

for tool in dpkg-buildpackage dh lintian blhc rsync; do
  command -v "$tool" >/dev/null || { echo "build-debs: $tool is missing (./dev deps installs it)" >&2; exit 1; }
done

# One build at a time in OUT (./dev package and the package test share it).
exec 9>"$out/.lock"
flock 9

version=$(dpkg-parsechangelog -l "$src/packaging/debian/changelog" -S Version)
stage="$out/busline-$version"
mkdir -p "$stage"
rsync -a --delete --exclude=/build/ --exclude=/.git --exclude=/.cache/ --exclude='/obj-*/' \
  --exclude=/debian/ "$src/" "$stage/"
rsync -a --delete "$src/packaging/debian/" "$stage/debian/"

rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
log="$out/build.log"
echo "build-debs: building busline $version in $stage (log: $log)"
# -nc keeps the CMake build folder of the last run (dh would wipe it first).
if ! (cd "$stage" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b -nc) >"$log" 2>&1; then
  tail -40 "$log"
  echo "build-debs: dpkg-buildpackage failed (log: $log)" >&2
  exit 1
fi
changes=$(ls "$out"/busline_"$version"_*.changes)
ls -1 "$out"/*.deb

# blhc reads the build log: every compile and link line must carry the flags, -Wl,-z,now too.
# (Not --pie: Debian's gcc makes position-independent executables by default, without -fPIE.)
# A rebuild with nothing to compile has no lines to check; the binaries' check below still runs.
if ! blhc --bindnow "$log" >"$out/blhc.log" 2>&1 && ! grep -qx 'No compiler commands!' "$out/blhc.log"; then
  head -20 "$out/blhc.log"
  echo "build-debs: blhc found build lines without the hardening flags (log: $out/blhc.log)" >&2
  exit 1
fi
# And the binaries themselves: position-independent, full RELRO with BIND_NOW, the stack protector
# and fortified calls linked in.
unpacked="$out/unpacked"
rm -rf "$unpacked"
for deb in "$out"/busline_"$version"_*.deb "$out"/busline-server_"$version"_*.deb; do dpkg-deb -x "$deb" "$unpacked"; done
for elf in "$unpacked/usr/games/busline" "$unpacked/usr/bin/busline-server"; do
  problems=()
  # Read whole before matching (grep -q would close the pipe early, and pipefail count that).
  header=$(readelf -h -lW -d "$elf")
  symbols=$(nm -D "$elf")
  grep -q 'Type:.*DYN' <<<"$header" || problems+=("not PIE")
  grep -q GNU_RELRO <<<"$header" || problems+=("no RELRO")
  grep -q 'FLAGS.*BIND_NOW' <<<"$header" || problems+=("no BIND_NOW")
  grep -q '__stack_chk_fail' <<<"$symbols" || problems+=("no stack protector")
  grep -qE '__[a-z0-9_]+_chk(@|$)' <<<"$symbols" || problems+=("no fortified calls")
  if [ ${#problems[@]} -gt 0 ]; then
    echo "build-debs: ${elf#"$unpacked"}: ${problems[*]}" >&2
    exit 1
  fi
  echo "build-debs: ${elf#"$unpacked"}: PIE, RELRO, BIND_NOW, stack protector, fortified calls"
done
rm -rf "$unpacked"

status=0
lintian --no-cfg --display-info --fail-on error "$changes" >"$out/lintian.log" 2>&1 || status=$?
cat "$out/lintian.log"
if grep -E '^[EW]: .*(hardening-|no-fortify|no-bindnow|no-pie|no-relro|no-stack-protector)' "$out/lintian.log"; then
  echo "build-debs: lintian reports missing hardening" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "build-debs: lintian reported errors" >&2
  exit 1
fi
echo "build-debs: lintian: no errors, no hardening tags"
