#!/usr/bin/env bash
# Sets up, builds the plug-in in Release, installs it to ~/.clap and renders a
# short demo through it: one phrase for each of a few factory presets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBW_BENCH=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target Brindlewax.clap brindlewax-render brindlewax-params

module="$build/examples/brindlewax/src/Brindlewax.clap"
mkdir -p "$HOME/.clap"
install -m 0755 "$module" "$HOME/.clap/Brindlewax.clap"
echo "installed $HOME/.clap/Brindlewax.clap"

out="$PWD/out/demo"
mkdir -p "$out"
render="$build/tools/brindlewax-render/brindlewax-render"

# preset | notes (KEY:START:LENGTH[:VELOCITY], seconds)
while IFS='|' read -r preset notes; do
  file="$out/$(echo "$preset" | tr '/ ' '__').wav"
  report=$("$render" --plugin "$HOME/.clap/Brindlewax.clap" --factory "$preset" --notes "$notes" --out "$file")
  echo "$report"
  # A demo that renders silence or overloads has failed, whatever the exit code says.
  echo "$report" | awk '/ peak / { if ($3 < 0.001 || $3 > 1.0) bad = 1 } END { exit bad }' \
    || { echo "demo: $preset rendered silent or clipped audio" >&2; exit 1; }
  if command -v sox > /dev/null; then
    # A phrase cut off while it still sounds ends in a click.
    end=$(sox "$file" -n trim -0.05 stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
    awk -v db="$end" 'BEGIN { exit !(db == "-inf" || db + 0 < -60) }' \
      || { echo "demo: $preset still sounds at its end ($end dBFS in the last 50 ms)" >&2; exit 1; }
    sox "$file" -n spectrogram -o "${file%.wav}.png" -x 1000 -y 400 2> /dev/null || true
  fi
done <<'PHRASES'
Pad/Slow Tide|57:0:4:0.7,60:0:4:0.7,64:0:4:0.7,52:4:4:0.7,59:4:4:0.7,64:4:4:0.7
Keys/Night Piano|60:0:0.4,64:0.5:0.4,67:1:0.4,72:1.5:1.5,48:0:2,55:1:1
Bass/Rubber Floor|36:0:0.2:0.9,36:0.5:0.2:0.7,43:1:0.2:0.9,41:1.5:0.4:0.8,36:2:0.6:0.9
Lead/Copper Wire|72:0:0.3,74:0.3:0.3,76:0.6:0.6,79:1.2:1.2,76:2.4:0.8
Texture/Clockwork|48:0:6:0.8,55:0:6:0.6
PHRASES

echo "demo renders in $out"
