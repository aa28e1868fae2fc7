#!/usr/bin/env bash
# Builds the Debian packages busline and busline-server (packaging/build-debs.sh: dpkg-buildpackage,
# blhc and lintian), installs both with dpkg into a throw-away root with their maintainer scripts
# run against it (DPKG_ROOT), and checks what an operator gets: the service user, a token key only
# that user can read, the conffile, the unit enabled; then runs the unit's own command line, as
# that user, on the installed files, and asks /healthz and /readyz on its admin port. A reinstall
# keeps the key and the operator's edit of the conffile; a purge removes the key and the database.
# The unpacked game plays a scenario from its own content. The real system is left untouched.
#   debian_packages_test.sh SOURCE_DIR [OUT]     (OUT: where the packages are built, build/packages)
set -euo pipefail
src=$(cd "$1" && pwd)
out=${2:-$src/build/packages}
t0=$(date +%s)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing into another root needs root (dpkg --root, files owned by the service user)"
  exit 77
fi
for tool in dpkg systemd-sysusers deb-systemd-helper setpriv; do
  command -v "$tool" >/dev/null || { echo "package test: $tool is missing (./dev deps installs it)"; exit 1; }
done

work=$(mktemp -d)
chmod 0755 "$work"  # the service user must reach the root's files, as on a real system
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$src/packaging/build-debs.sh" "$out"
t_built=$(date +%s)
game_deb=$(ls "$out"/busline_*.deb)
server_deb=$(ls "$out"/busline-server_*.deb)

# What the install must not touch on this machine.
real_state() {
  sha256sum /etc/passwd /etc/group
  ls -la /etc/systemd/system/multi-user.target.wants 2>/dev/null || true
  ls -lad /etc/busline-server /var/lib/busline-server /lib/systemd/system/busline-server.service 2>&1 || true
}
real_state >"$work/real-before"

root="$work/root"
mkdir -p "$root/etc" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# dpkg runs the maintainer scripts outside a chroot, with DPKG_ROOT set to the throw-away root.
# Their dependencies are this machine's, not the root's. Where systemd runs, debhelper's snippet
# would reload it: a private mount namespace hides it from the scripts.
in_root() {
  local cmd=(dpkg --root="$root" --force-script-chrootless --force-depends --log="$work/dpkg.log" "$@")
  if [ -d /run/systemd/system ]; then
    unshare --mount --propagation private sh -c 'mount -t tmpfs tmpfs /run/systemd && exec "$@"' sh "${cmd[@]}"
  else
    "${cmd[@]}"
  fi
}
query() { dpkg-query --admindir="$root/var/lib/dpkg" "$@"; }

in_root -i "$game_deb" "$server_deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i"; }
for p in busline busline-server; do
  [ "$(query -W -f='${db:Status-Abbrev}' "$p")" = "ii " ] || fail "$p is not installed and configured"
done

# The service user, made by the postinst.
entry=$(grep '^busline-server:' "$root/etc/passwd") || fail "no busline-server user in the root"
IFS=: read -r _ _ uid gid _ home shell <<<"$entry"
[ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] || fail "busline-server is not a system user (uid $uid)"
[ "$home" = /var/lib/busline-server ] || fail "busline-server's home is $home"
grep -q "^busline-server:x:$gid:" "$root/etc/group" || fail "no busline-server group"
case "$shell" in */nologin | */false) ;; *) fail "busline-server can log in ($shell)" ;; esac
if grep -q '^busline-server:' /etc/passwd && ! grep -q '^busline-server:' "$work/real-before"; then
  fail "the user was made on this machine"
fi

# The key: 32 random bytes, the service user's alone, in a folder only it can enter.
key="$root/var/lib/busline-server/token.key"
[ "$(stat -c '%s %a %u:%g' "$key")" = "32 600 $uid:$gid" ] || fail "token key: $(stat -c '%s bytes, mode %a, owner %u:%g' "$key")"
[ "$(stat -c '%a %u:%g' "$root/var/lib/busline-server")" = "700 $uid:$gid" ] || fail "state folder: $(stat -c '%a %u:%g' "$root/var/lib/busline-server")"
key_sum=$(sha256sum <"$key")
echo "user: $entry"
echo "key: $(stat -c '%n: %s bytes, mode %a, owner %u:%g' "$key" | sed "s|$root||")"
grep -q '^\.token\.key\.' <<<"$(ls -a "$root/var/lib/busline-server")" && fail "a half-made key was left behind"
# No secret is shipped: the package's files hold no key, and the settings name the key's file.
grep -q 'token\.key' <<<"$(dpkg-deb -c "$server_deb")" && fail "the package ships a key"

# The settings are a conffile, and its proof constants are the game's.
conf="$root/etc/busline-server/settings.toml"
grep -q '^ /etc/busline-server/settings.toml [0-9a-f]\{32\}$' <<<"$(query -W -f='${Conffiles}\n' busline-server)" ||
  fail "/etc/busline-server/settings.toml is not a conffile"
diff <(grep -E '^(sepo|seti)_' "$conf") <(grep -E '^(sepo|seti)_' "$root/usr/share/busline/settings.toml") ||
  fail "the server's proof constants differ from the game's"

echo "conffiles:$(query -W -f='${Conffiles}' busline-server)"

# The unit: installed and enabled (a new install starts it where systemd runs).
unit="$root/lib/systemd/system/busline-server.service"
[ -f "$unit" ] || fail "no unit in /lib/systemd/system"
[ "$(readlink "$root/etc/systemd/system/multi-user.target.wants/busline-server.service")" = /lib/systemd/system/busline-server.service ] ||
  fail "the unit is not enabled"
grep -q '^User=busline-server$' "$unit" || fail "the unit does not run as busline-server"
grep -q '^ExecStart=.* --settings /etc/busline-server/settings.toml ' "$unit" || fail "the unit does not read the conffile"
echo "enabled: /etc/systemd/system/multi-user.target.wants/busline-server.service -> $(readlink "$root/etc/systemd/system/multi-user.target.wants/busline-server.service")"

# The unit's own command line, on the root's files, as the service user; ports 0 in place of the
# unit's (a test never takes the real ones).
start_server() {
  local exec_line args=() a
  exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
  read -r -a words <<<"$exec_line"
  for a in "${words[@]}"; do
    case "$a" in
      /*) args+=("$root$a") ;;
      *) args+=("$a") ;;
    esac
  done
  for i in "${!args[@]}"; do
    case "${args[$i]}" in --port | --admin-port) args[$((i + 1))]=0 ;; esac
  done
  echo "server: ${args[*]}"
  (umask 0077 && exec setpriv --reuid="$uid" --regid="$gid" --clear-groups env -i PATH=/usr/bin:/bin \
      "${args[@]}" >"$work/server.out" 2>"$work/server.err") &
  server_pid=$!
  admin_port=
  for _ in $(seq 1 300); do
    admin_port=$(sed -n 's/^admin listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.out")
    [ -n "$admin_port" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err"; fail "the server did not start from its conffile"; }
    sleep 0.1
  done
  [ -n "$admin_port" ] || { cat "$work/server.err"; fail "the server printed no admin port in 30 s"; }
}
http_get() {  # PORT PATH: prints the status line and the body
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$2" >&3
  timeout 10 cat <&3 | tr -d '\r'
  exec 3<&-
}
stop_server() {
  kill -TERM "$server_pid"
  local rc=0
  wait "$server_pid" || rc=$?
  server_pid=
  [ "$rc" -eq 0 ] || { cat "$work/server.err"; fail "the server exited $rc on SIGTERM"; }
}

start_server
healthz=$(http_get "$admin_port" /healthz)
[[ "$healthz" == "HTTP/1.1 200 "* ]] || fail "/healthz: $healthz"
readyz=$(http_get "$admin_port" /readyz)
[[ "$readyz" == "HTTP/1.1 200 "* ]] || fail "/readyz: $readyz"
echo "/healthz on admin port $admin_port: ${healthz%%$'\n'*} (${healthz##*$'\n'}); /readyz: ${readyz%%$'\n'*}"
stop_server
grep -q '"stopped"' "$work/server.err" || { cat "$work/server.err"; fail "no stopped line"; }
grep -q 'created a new token key' "$work/server.err" && fail "the server made its own key instead of the package's"
db="$root/var/lib/busline-server/reward.sqlite"
[ "$(stat -c '%a %u' "$db")" = "600 $uid" ] || fail "database: $(stat -c 'mode %a, owner %u' "$db")"
echo "stopped on SIGTERM with 0; database mode 600, owner busline-server"

# A reinstall (as an upgrade runs the scripts) keeps the key and the operator's edit.
echo "# an operator's note" >>"$conf"
in_root -i "$server_deb" >"$work/reinstall.log" 2>&1 || { cat "$work/reinstall.log"; fail "reinstall"; }
[ "$(sha256sum <"$key")" = "$key_sum" ] || fail "the reinstall replaced the token key"
grep -q "^# an operator's note$" "$conf" || fail "the reinstall lost the operator's edit of the conffile"
echo "reinstalled: the key and the operator's edit of the conffile kept"

# The game from its package plays on its installed content.
cat >"$work/scenario.json" <<'JSON'
{"steps": [
  {"do": "wait_until", "scene": "MainMenu", "timeout": 8},
  {"do": "set_pref", "key": "SelectedMode", "int": 2},
  {"do": "start", "scene": "Level1"},
  {"do": "wait", "seconds": 0.5},
  {"do": "click", "op": "ObjectiveDialogScript.OkButtonClicked"},
  {"do": "key", "key": "up", "hold": true},
  {"do": "wait_until", "field": "SpeedMeter.BusSpeed", "equals": 20, "tol": 5, "timeout": 20}
]}
JSON
game_out=$(timeout 120 "$root/usr/games/busline" --headless --data-dir "$work/data" --script "$work/scenario.json" 2>&1) || {
  echo "$game_out" | tail -20; fail "the packaged game failed its scenario"; }
grep -qF "content from $root/usr/share/busline" <<<"$game_out" || fail "the packaged game did not use its own content"
echo "game: ${game_out##*$'\n'} on /usr/share/busline"

# Remove keeps the accounts and the key; purge takes them, and the conffile.
in_root -r busline-server >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r"; }
[ -f "$key" ] && [ -f "$db" ] || fail "removing (without purge) lost the key or the database"
[ -f "$conf" ] || fail "removing (without purge) lost the conffile"
in_root -P busline-server >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg -P"; }
[ ! -e "$root/var/lib/busline-server" ] || fail "purge left /var/lib/busline-server"
[ ! -e "$conf" ] || fail "purge left the conffile"
[ ! -e "$root/etc/systemd/system/multi-user.target.wants/busline-server.service" ] || fail "purge left the unit enabled"

real_state >"$work/real-after"
diff "$work/real-before" "$work/real-after" || fail "the install changed this machine"
echo "removed: key and database kept; purged: state folder, conffile and unit link gone; this machine unchanged"
t_end=$(date +%s)
echo "packages built in $((t_built - t0)) s; installed, run and purged in $((t_end - t_built)) s"
