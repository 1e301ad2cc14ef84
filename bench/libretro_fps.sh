#!/usr/bin/env bash
# Frames per second of the libretro core inside Debian's RetroArch, run
# headless and unthrottled (null drivers, no audio or video sync, no
# fast-forward limit), next to the headless runner's for the same card.
# The front end's start-up is taken out: the figure is the difference of a
# short and a long run. Usage: bench/libretro_fps.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
frames=${2:-12000}
core=$build/marovane_libretro.so
command -v retroarch >/dev/null || { echo "RetroArch is not installed" >&2; exit 1; }
[ -f "$core" ] || { echo "$core: build the core first" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{states,saves,shots,info,system}
cp "$build/marovane_libretro.info" "$scratch/info/"
cat > "$scratch/retroarch.cfg" <<CFG
video_driver = "null"
audio_driver = "null"
input_driver = "null"
joypad_driver = "null"
menu_driver = "null"
config_save_on_exit = "false"
audio_sync = "false"
video_vsync = "false"
fastforward_ratio = "0.0"
savestate_directory = "$scratch/states"
savefile_directory = "$scratch/saves"
screenshot_directory = "$scratch/shots"
system_directory = "$scratch/system"
libretro_info_path = "$scratch/info"
CFG

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
in_retroarch() {
  HOME=$scratch XDG_CONFIG_HOME=$scratch retroarch --config="$scratch/retroarch.cfg" \
    -L "$core" "$1" --max-frames="$2"
}
headless() {
  "$build/marovane" --headless "$1" --frames "$2" --data-dir "$scratch/data"
}

cards=("$build/cards/demo.pce")
for rom in starwave blox slideshow; do
  [ -f "../shared/roms/$rom.pce" ] && cards+=("../shared/roms/$rom.pce")
done
printf '%-16s %14s %14s\n' card "RetroArch fps" "headless fps"
for card in "${cards[@]}"; do
  short=600
  long=$((short + frames))
  ra=$(echo "scale=0; $frames / ($(seconds in_retroarch "$card" $long) - $(seconds in_retroarch "$card" $short))" | bc)
  hl=$(echo "scale=0; $frames / ($(seconds headless "$card" $long) - $(seconds headless "$card" $short))" | bc)
  printf '%-16s %14s %14s\n' "$(basename "$card")" "$ra" "$hl"
done
