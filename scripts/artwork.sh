#!/usr/bin/env bash
# Draws the instrument's artwork into out/artwork/: every PNG the build embeds
# (faceplate, page backgrounds, sprite layers at 1x, 1.5x and 2x) and two
# previews of the faceplate with the sprites laid on, and checks each file's
# pixel size against its logical size and scale.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j 4 --target brindlewax-artwork

out="$PWD/out/artwork"
rm -rf "$out"
mkdir -p "$out"
"$build/tools/brindlewax-artwork/brindlewax-artwork" "$out" --preview

# name logical-width logical-height, for every image the layout names.
sizes() {
  echo "faceplate 1120 570"
  for p in fx_page_0 fx_page_1 fx_page_2 fx_page_3 osc_page_0 osc_page_1; do echo "$p 1120 570"; done
  for k in 24 32 52; do echo "knob_${k}_0 $k $k"; echo "knob_${k}_1 $k $k"; done
  echo "fader_18x62_0 18 62"; echo "fader_18x62_1 18 62"; echo "fader_18x62_2 18 10.8"
  for key in 30x15 44x17 50x17 52x17 54x19 56x17 62x17 64x15 68x22 98x17; do
    echo "key_${key}_0 ${key%x*} ${key#*x}"; echo "key_${key}_1 ${key%x*} ${key#*x}"
  done
}

# PNG width and height from the header, big-endian at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

count=0
while read -r name w h; do
  for scale in 1 1.5 2; do
    tag="${scale}x"
    file="$out/$name@$tag.png"
    [ -f "$file" ] || { echo "artwork: missing $file" >&2; exit 1; }
    # max(1, round(side x scale)), halves away from zero.
    want=$(awk -v w="$w" -v h="$h" -v s="$scale" 'function r(x) { x = int(x * s + 0.5); return x < 1 ? 1 : x } BEGIN { printf "%d %d", r(w), r(h) }')
    got=$(png_size "$file")
    [ "$got" = "$want" ] || { echo "artwork: $file is $got, wants $want" >&2; exit 1; }
    count=$((count + 1))
  done
done < <(sizes)
echo "artwork: $count variants in $out, every size as its scale gives"
