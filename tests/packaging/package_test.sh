#!/usr/bin/env bash
# Builds the Debian package from the current build, validates it as a distribution would
# (desktop-file-validate, appstreamcli without network, lintian without errors), unpacks it into
# a throw-away root and starts the unpacked game headless on its own installed content.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in cpack dpkg-deb desktop-file-validate appstreamcli lintian; do
  command -v "$tool" >/dev/null || { echo "package test: $tool is missing (./dev deps installs it)"; exit 1; }
done

timeout 300 cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/busline_*.deb)
echo "built $(basename "$deb")"

dpkg-deb -x "$deb" "$work/root"
root="$work/root"
app_id=studio.busline.citybus
for f in usr/games/busline usr/bin/busline-server usr/share/busline/scenes/build.json usr/share/busline/settings.toml \
         usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
         usr/share/icons/hicolor/256x256/apps/$app_id.png usr/share/icons/hicolor/scalable/apps/$app_id.svg \
         usr/lib/systemd/system/busline-server.service usr/share/doc/busline/copyright usr/share/doc/busline/changelog.gz; do
  [ -e "$root/$f" ] || { echo "package lacks /$f"; exit 1; }
done
file "$root/usr/share/icons/hicolor/256x256/apps/$app_id.png" | grep -q "256 x 256" || { echo "icon is not 256x256"; exit 1; }
grep -q '^DynamicUser=yes' "$root/usr/lib/systemd/system/busline-server.service" || { echo "server unit runs as root"; exit 1; }

desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
timeout 60 appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$app_id.metainfo.xml"
# Errors fail the test; warnings and notes are shown for the record.
timeout 240 lintian --no-cfg --fail-on error --suppress-tags binary-without-manpage "$deb" | tee "$work/lintian.log" || {
  echo "lintian reported errors"; exit 1; }

# The unpacked game, with no --content, finds the content beside itself and plays a scenario.
cat >"$work/scenario.json" <<'JSON'
{"steps": [
  {"do": "wait_until", "scene": "MainMenu", "timeout": 8},
  {"do": "click", "op": "SettingsScript.OpenSettings"},
  {"do": "expect", "field": "SettingsScript.musicText", "text": "100%"},
  {"do": "set_pref", "key": "SelectedMode", "int": 2},
  {"do": "start", "scene": "Level1"},
  {"do": "wait", "seconds": 0.5},
  {"do": "click", "op": "ObjectiveDialogScript.OkButtonClicked"},
  {"do": "key", "key": "up", "hold": true},
  {"do": "wait_until", "field": "SpeedMeter.BusSpeed", "equals": 20, "tol": 5, "timeout": 20}
]}
JSON
out=$(timeout 120 "$root/usr/games/busline" --headless --data-dir "$work/data" --script "$work/scenario.json" 2>&1) || {
  echo "$out" | tail -20; echo "the unpacked game failed its scenario"; exit 1; }
echo "$out" | grep -F "content from $root/usr/share/busline" >/dev/null || {
  echo "$out" | grep content; echo "the unpacked game did not use its own content"; exit 1; }
echo "$out" | tail -1
timeout 10 "$root/usr/games/busline" --version
