#!/usr/bin/env bash
# scripts/run's packages are those of building and playing, none of the
# tests' own; scripts/test's are all of them; and the program configures
# without GoogleTest, the first of the tests' packages a player lacks.
set -euo pipefail
source "$1/scripts/deps.sh"
fail=0
for p in libgtest-dev libgmock-dev clang xvfb xdotool imagemagick retroarch retroarch-dev help2man lintian; do
  for q in "${marovane_run_packages[@]}"; do
    [ "$p" = "$q" ] && { echo "scripts/run would install $p, which only the tests need"; fail=1; }
  done
done
for p in "${marovane_run_packages[@]}" "${marovane_test_packages[@]}"; do
  found=0
  for q in "${marovane_packages[@]}"; do [ "$p" = "$q" ] && found=1; done
  [ $found -eq 1 ] || { echo "scripts/test would not install $p"; fail=1; }
done
grep -q 'ensure_packages "${marovane_run_packages\[@\]}"' "$1/scripts/run" || { echo "scripts/run installs more"; fail=1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! cmake -S "$1" -B "$scratch" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/log" 2>&1; then
  cat "$scratch/log"
  echo "the program does not configure without GoogleTest"
  fail=1
elif ! { ninja -C "$scratch" -t targets all >"$scratch/targets" && grep -q '^marovane: ' "$scratch/targets"; }; then
  echo "no marovane target without GoogleTest"
  fail=1
fi
exit $fail
