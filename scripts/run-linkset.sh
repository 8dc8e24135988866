#!/usr/bin/env bash
# Builds Linkset2 (liblinkset2.so), its configurator host stand-in cfkorvo-sim and linkset-bin
# (optimised) and starts cfkorvo-sim on a copy of the sample product root examples/korvo-root in
# build/release/linkset-root, so the checkout stays clean. The copy gets what the library looks
# for: APLIC.WIN with the host program, CfKorvo.ini naming the copy as the root and Linkset.bin
# made from APLIC.WIN/Linkset.ini by linkset-bin, and the folder tmp.
#
# The host record names network 265 and IF 265 ("Vessa" in the sample list). Arguments go to
# cfkorvo-sim after those: --mascara 0x100 for a web-services module (the settings form then shows
# the Web Services page; --certificados 2 adds both certificate lists), --nivel <n>, --rede/--if for another pair, --abre <class>, or an entry
# point without a form (see tests/support/cfkorvo-sim/cfkorvo_sim.cpp).
#
# The menu window needs a display: $DISPLAY (or Wayland); without one, run it under a virtual X
# server with xvfb-run -a bash scripts/run-linkset.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_TESTS=ON >/dev/null
cmake --build "$build" --target linkset2 cfkorvo-sim linkset-bin

mkdir -p "$build/linkset-root"
root="$(cd "$build/linkset-root" && pwd)"
cp -rn examples/korvo-root/. "$root/"
mkdir -p "$root/tmp" "$root/APLIC.WIN"
cp -f "$build/tests/support/cfkorvo-sim" "$root/APLIC.WIN/cfkorvo-sim"
printf '[config]\nraiz=%s\n' "$root" > "$root/APLIC.WIN/CfKorvo.ini"
"$build/tests/support/linkset-bin" "$root" "$root/APLIC.WIN/Linkset.ini"
cd "$root/APLIC.WIN"
exec ./cfkorvo-sim --rede 265 --if 265 "$@"
