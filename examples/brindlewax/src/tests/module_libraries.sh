#!/usr/bin/env bash
# The module is handed around as one file: it may name only libraries that
# every Linux desktop has, and each must resolve, bringing in nothing but what
# those libraries need themselves.
#     module_libraries.sh MODULE [EXTRA]
# EXTRA is a regular expression of further names allowed (a sanitizer's runtime).
set -euo pipefail
module=$1
extra=${2:-}

allowed='libc\.so\.6|libm\.so\.6|libstdc\+\+\.so\.6|libgcc_s\.so\.1|ld-linux[-a-z0-9_]*\.so\.[0-9]+'
allowed+='|libX11\.so\.6|libXext\.so\.6|libXcursor\.so\.1'
allowed+='|libfontconfig\.so\.1|libfreetype\.so\.6|libharfbuzz\.so\.0|libpng16\.so\.16|libz\.so\.1'
[ -n "$extra" ] && allowed+="|$extra"
allowed="^($allowed)\$"

fail=0
dynamic=$(readelf -d "$module")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<< "$dynamic")
[ -n "$needed" ] || { echo "no NEEDED entries read from $module"; exit 1; }
while read -r lib; do
  if ! grep -Eq "$allowed" <<< "$lib"; then
    echo "needs $lib, which a desktop may not have"
    fail=1
  fi
done <<< "$needed"
# A search path into this machine's folders would find here what elsewhere is missing.
if grep -Eq '\((RPATH|RUNPATH)\)' <<< "$dynamic"; then
  echo "carries a library search path:"
  grep -E '\((RPATH|RUNPATH)\)' <<< "$dynamic"
  fail=1
fi

# name => path lines; the loader and the vDSO have no arrow.
names_of() { ldd "$1" | awk '$2 == "=>" { print $1 } $2 != "=>" && $1 ~ /^\// { n = split($1, p, "/"); print p[n] }'; }
resolved=$(ldd "$module")
if grep -q "not found" <<< "$resolved"; then
  echo "does not resolve:"
  grep "not found" <<< "$resolved"
  fail=1
fi
# What the allowed libraries bring in themselves.
brought=$(
  while read -r lib; do
    path=$(awk -v l="$lib" '$1 == l && $2 == "=>" { print $3 }' <<< "$resolved")
    if grep -Eq "$allowed" <<< "$lib" && [ -e "$path" ]; then names_of "$path"; fi
  done <<< "$needed"
)
while read -r lib; do
  grep -Eq "$allowed" <<< "$lib" && continue
  grep -Fxq "$lib" <<< "$brought" && continue
  echo "ldd resolves $lib, which neither the allowed set nor its libraries account for"
  fail=1
done < <(names_of "$module")

[ "$fail" -eq 0 ] && echo "$module needs: $(tr '\n' ' ' <<< "$needed")"
exit "$fail"
