#!/usr/bin/env bash
# The include-layer check on small trees of one include each: what each layer may and may not see.
# Usage: layers_test.sh <path to tools/checks/layers.sh>
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# expect <pass|fail> <file> <included header>
expect() {
  local want=$1 file=$2 inc=$3 tree
  tree=$(mktemp -d "$work/tree.XXXX")
  mkdir -p "$tree"/{protocol,engine,game,app,tools,busline,busline-server} "$tree/$(dirname "$file")"
  printf '#include "%s"\n' "$inc" >"$tree/$file"
  local got=pass
  bash "$check" "$tree" >/dev/null 2>"$tree/err" || got=fail
  if [ "$got" != "$want" ]; then
    echo "layers: $file including $inc: expected $want, got $got" >&2
    cat "$tree/err" >&2
    failures=$((failures + 1))
  fi
}

expect pass protocol/reward/records.cpp protocol/reward/proof.hpp
expect fail protocol/reward/records.cpp engine/core/log.hpp
expect fail protocol/reward/records.cpp game/reward/UserModel.hpp
expect fail engine/platform/http_client.cpp protocol/reward/records.hpp
expect fail engine/core/world.cpp protocol/reward/proof.hpp
expect pass engine/render/renderer.cpp engine/core/log.hpp
expect fail engine/core/world.cpp engine/render/renderer.hpp
expect pass game/reward/UserModel.hpp protocol/reward/records.hpp
expect fail game/level/Bus.cpp app/app.hpp
# Inside game/: down is fine, up or across a rank is not, and a folder must be given a rank.
expect pass game/missions/TrafficStop.cpp game/level/GameplayScript.hpp
expect pass game/ads/AdmobScript.cpp game/screens/MainMenu.hpp
expect pass game/level/Bus.cpp game/state/PrefKeys.hpp
expect fail game/level/Bus.cpp game/missions/StuntFinalPosition.hpp
expect fail game/level/Bus.cpp game/progress/LevelRecord.hpp
expect fail game/screens/MainMenu.cpp game/missions/TrafficStop.hpp
expect fail game/state/PrefKeys.cpp game/reward/UserModel.hpp
expect fail game/weather/Rain.cpp game/level/Bus.hpp
expect pass game/register.cpp game/ads/AdmobScript.hpp
expect pass app/app.cpp protocol/reward/proof.hpp
expect pass tools/scenario/runner.cpp game/reward/RewardClient.hpp
expect pass busline-server/reward_service.hpp protocol/reward/records.hpp
expect pass busline-server/sqlite_account_store.cpp engine/platform/sqlite_db.hpp
expect pass busline-server/main.cpp busline-server/server_log.hpp
expect fail busline-server/reward_service.hpp game/reward/RewardProof.hpp
expect fail busline-server/main.cpp app/settings_file.hpp
expect fail busline-server/main.cpp tools/scenario/runner.hpp
expect fail busline/main.cpp busline-server/server_log.hpp
expect pass busline/main.cpp tools/scenario/runner.hpp
expect fail tools/scenario/runner.cpp busline/product_hooks.hpp
expect fail app/app.cpp busline/product_hooks.hpp
expect pass game/reward/RewardClient.cpp nlohmann/json.hpp

if [ "$failures" -gt 0 ]; then
  echo "layers_test: $failures case(s) wrong" >&2
  exit 1
fi
echo "layers_test: every case as expected"
