#!/usr/bin/env bash
# Formats the project's own C++ sources in place with the house style (.clang-format, written for
# Debian 12's clang-format 14): Source, tests, bench and tools, new files included; nothing generated
# (the build folders) and no fuzz corpus. With --check it changes nothing and fails, naming the
# lines, when a file is not in the style: what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."
sources()
{
    git ls-files --cached --others --exclude-standard -z 'Source/*.cpp' 'Source/*.h' 'tests/*.cpp' 'tests/*.h' \
        'bench/*.cpp' 'bench/*.h' 'tools/*.cpp' 'tools/*.h' ':(exclude)tests/fuzz/corpus*'
}
if [ "${1:-}" = "--check" ]; then
    if ! sources | xargs -0 clang-format --dry-run -Werror; then
        echo "Sources out of the house style (above): scripts/format.sh formats them."
        exit 1
    fi
else
    sources | xargs -0 clang-format -i
fi
