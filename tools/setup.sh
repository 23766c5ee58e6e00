#!/usr/bin/env bash
# One-stop set-up for Tarnwick on a Debian machine.
#
#   bash tools/setup.sh          install what is missing, build everything in
#                                Release, install the plug-ins and their VST3
#                                presets into your plug-in folders and render the
#                                demo riff to WAV files
#   bash tools/setup.sh --test   the same set-up, then the whole test suite
#
# Environment: BUILD_DIR (default: build), JOBS (default: number of cores).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
build_dir="${BUILD_DIR:-build}"
jobs="${JOBS:-$(nproc)}"
mode="${1:-run}"

case "$mode" in
  run|--run) mode=run ;;
  --test|test) mode=test ;;
  -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
  *) echo "setup: unknown option '$mode' (use --test or nothing)" >&2; exit 2 ;;
esac

step() { printf '\n== %s\n' "$*"; }

step "Installing missing Debian packages"
bash tools/install-deps.sh

step "Configuring (Release) in $build_dir"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release

step "Building with $jobs jobs"
start=$(date +%s)
cmake --build "$build_dir" -j "$jobs"
echo "build took $(( $(date +%s) - start )) s"

artefacts="$build_dir/Tarnwick_artefacts/Release"
step "Installing the plug-ins"
mkdir -p "$HOME/.vst3" "$HOME/.vst" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Tarnwick.vst3" "$HOME/.lv2/Tarnwick.lv2"
cp -r "$artefacts/VST3/Tarnwick.vst3" "$HOME/.vst3/"
cp "$artefacts/VST/Tarnwick.so" "$HOME/.vst/"
cp -r "$artefacts/LV2/Tarnwick.lv2" "$HOME/.lv2/"
echo "VST3:       $HOME/.vst3/Tarnwick.vst3"
echo "VST2:       $HOME/.vst/Tarnwick.so"
echo "LV2:        $HOME/.lv2/Tarnwick.lv2"
# The factory presets as VST3 preset files, where hosts look for this vendor's
# and plug-in's presets.
vst3_presets="$HOME/.vst3/presets/ko.Vale/Tarnwick"
"$build_dir/tools/tarnwick-presets" --vst3 "$vst3_presets" >/dev/null
echo "VST3 presets: $vst3_presets"

step "Installing the Standalone"
# The program in ~/.local/bin, its icon (drawn from the logo) in the user's
# icon theme and an entry in the desktop's application menu.
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
standalone="$HOME/.local/bin/tarnwick"
mkdir -p "$HOME/.local/bin" "$data_home/applications"
install -m 755 "$artefacts/Standalone/Tarnwick" "$standalone"
"$build_dir/tools/tarnwick-icon" "$data_home/icons/hicolor" >/dev/null
sed "s#@TARNWICK_EXEC@#$standalone#g" resources/desktop/tarnwick.desktop.in \
  > "$data_home/applications/tarnwick.desktop"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$data_home/applications" || true
fi
echo "Standalone: $standalone"
echo "            menu entry $data_home/applications/tarnwick.desktop"
echo "Renderer:   $here/$build_dir/tools/tarnwick-render"

step "Rendering the demo riff as a new plug-in plays it"
mkdir -p out
# Without a preset the renderer plays what a new instance plays: the factory
# preset "Crunch", at the level of a DI guitar track.
"$build_dir/tools/tarnwick-render" --output out/tarnwick-demo.wav

step "Rendering the demo riff through three factory presets"
# Each preset's Output is set for a DI guitar track, so these are not normalised.
for preset in "Clean" "Crunch" "Modern High Gain"; do
  slug="$(printf '%s' "$preset" | tr '[:upper:] ' '[:lower:]-')"
  "$build_dir/tools/tarnwick-render" --preset "$preset" --output "out/tarnwick-$slug.wav"
done

if [ "$mode" = test ]; then
  step "Running the test suite"
  ctest_cmd=(ctest --test-dir "$build_dir" --output-on-failure -j "$jobs")
  # The editor tests draw real windows; give them a virtual display when there is none.
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a "${ctest_cmd[@]}"
  else
    "${ctest_cmd[@]}"
  fi
fi
echo
echo "Done. Listen to the files in $here/out, or load Tarnwick in your DAW."
echo
echo "To play through the Standalone: choose Tarnwick in your desktop's menu (Audio), or run"
echo "  $standalone                      (JACK or ALSA, chosen in Options > Audio/MIDI Settings)"
echo "  pw-jack $standalone              (through PipeWire's JACK)"
echo "  $standalone --audio-settings     (opens the audio settings at once)"
