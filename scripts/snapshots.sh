#!/bin/sh
# Writes the editor frame at every zoom to out/snapshots/, plus a factory
# preset at zoom 1 with other pages shown, a held chord at zooms 1 and 2, and
# refreshes the README picture from the chord at zoom 1.
# Usage: scripts/snapshots.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" -j4 --target brindlewax-snapshot
tool="$build/tools/brindlewax-snapshot/brindlewax-snapshot"
mkdir -p out/snapshots docs
for zoom in 0.75 1 1.25 1.5 2; do
    "$tool" --out "out/snapshots/factory-zoom-$zoom.png" --zoom "$zoom" \
        --factory "Pad/Amber Glass" --status "v0.1.7"
done
"$tool" --out out/snapshots/pages-zoom-1.png --zoom 1 --factory "Pad/Amber Glass" \
    --page fx=3 --page osc=2
"$tool" --out out/snapshots/default-zoom-2.png --zoom 2
for zoom in 1 2; do
    "$tool" --out "out/snapshots/chord-zoom-$zoom.png" --zoom "$zoom" \
        --factory "Pad/Amber Glass" --status "v0.1.7" \
        --notes 48:0:3,55:0:3,60:0:3,64:0:3 --at 1.5
done
cp out/snapshots/chord-zoom-1.png docs/editor.png
ls -l out/snapshots
