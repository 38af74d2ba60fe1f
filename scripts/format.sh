#!/usr/bin/env bash
# Applies the house style to every C++ source of the project.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
