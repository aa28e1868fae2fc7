#!/usr/bin/env bash
# Installs this build as the Debian packages lay it out (cmake --install into a throw-away root
# with the /usr prefix), validates the desktop entry, the AppStream data and the manual pages as a
# distribution would, checks the reward server's settings against the game's, and starts the
# installed game headless on its installed content. (debian_packages_test.sh builds and installs
# the packages themselves; it takes minutes, so it is left out of ./dev test.)
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in cmake desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "install test: $tool is missing (./dev deps installs it)"; exit 1; }
done

# Every library the build needs (./dev's PLAY_PACKAGES) is a build dependency of the packages, so
# a clean Debian builder has it too.
src=$(cd "$(dirname "$0")/../.." && pwd)
wanted=$(sed -n '/^PLAY_PACKAGES=(/,/^)/p' "$src/dev" | tr ' ' '\n' | grep -- '-dev$' | sort -u)
declared=$(sed -n '/^Build-Depends:/,/^$/p' "$src/packaging/debian/control" | tr ' ,' '\n\n' | grep -- '-dev$' | sort -u)
missing=$(comm -23 <(echo "$wanted") <(echo "$declared"))
[ -z "$missing" ] || { echo "packaging/debian/control lacks build dependencies: $missing"; exit 1; }

root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" || { cat "$work/install.log"; exit 1; }
app_id=studio.busline.citybus
for f in usr/games/busline usr/bin/busline-server usr/share/busline/scenes/build.json usr/share/busline/settings.toml \
         usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
         usr/share/icons/hicolor/256x256/apps/$app_id.png usr/share/icons/hicolor/scalable/apps/$app_id.svg \
         usr/share/man/man6/busline.6 usr/share/man/man8/busline-server.8; do
  [ -e "$root/$f" ] || { echo "the install lacks /$f"; exit 1; }
done
ls "$root"/usr/share/busline/locale/*/busline.mo >/dev/null || { echo "the install lacks the compiled translations"; exit 1; }
grep -q "256 x 256" <<<"$(file "$root/usr/share/icons/hicolor/256x256/apps/$app_id.png")" || { echo "icon is not 256x256"; exit 1; }

desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
timeout 60 appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$app_id.metainfo.xml"
# groff's warnings (a bad macro, a line too long to set) fail the test, as lintian would flag them.
for page in usr/share/man/man6/busline.6 usr/share/man/man8/busline-server.8; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$root/$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done

# The server's settings come from the game's: the same proof constants, the whole [server] table.
# They are in /etc for the packages (configured with the /usr prefix), <prefix>/etc for a build
# configured with another: this build's install prefix only moves the rest.
conf=$(find "$root" -path '*/etc/busline-server/settings.toml')
[ -n "$conf" ] && [ "$(wc -l <<<"$conf")" -eq 1 ] || { echo "the install lacks etc/busline-server/settings.toml"; exit 1; }
diff <(grep -E '^(sepo|seti)_' "$conf") <(grep -E '^(sepo|seti)_' "$root/usr/share/busline/settings.toml") || {
  echo "the server's proof constants differ from the game's"; exit 1; }
diff <(sed -n '/^\[server\]/,/^\[/{/^[a-z_]* *=/p}' "$root/usr/share/busline/settings.toml") \
     <(sed -n '/^\[server\]/,$ {/^[a-z_]* *=/p}' "$conf") || { echo "the server's settings lost [server] keys"; exit 1; }
timeout 10 "$root/usr/bin/busline-server" --version

# The installed game, with no --content, finds the content beside itself and plays a scenario.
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
  echo "$out" | tail -20; echo "the installed game failed its scenario"; exit 1; }
echo "$out" | grep -F "content from $root/usr/share/busline" >/dev/null || {
  echo "$out" | grep content; echo "the installed game did not use its own content"; exit 1; }
echo "$out" | tail -1
timeout 10 "$root/usr/games/busline" --version
