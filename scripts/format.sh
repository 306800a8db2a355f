#!/usr/bin/env bash
# Formats the project's own C++ sources in place with the house style (.clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files 'Source/*.cpp' 'Source/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'tools/*.cpp' 'tools/*.h' \
    | xargs clang-format -i
