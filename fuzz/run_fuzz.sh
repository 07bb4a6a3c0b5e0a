#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own folder and runs each for SECONDS over its seeds:
# fuzz_program (compiled scripts, evaluator, interpreter), fuzz_media (images, image strips,
# packs), fuzz_compiler (script projects) and fuzz_save (save files).
# Usage: run_fuzz.sh SOURCE_DIR BUILD_DIR SECONDS [SEED]
# A SEED other than 0 makes a run repeatable: the same seed and a number of inputs instead of a
# time limit (about SECONDS on a two-core machine), so a result never depends on luck or on the
# machine's speed (the test does this). 0, the default, draws a new seed and runs for SECONDS
# (for longer hunts).
set -euo pipefail
source_dir=$1
build_dir=$2
seconds=${3:-60}
fuzz_seed=${4:-0}

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQALMIR_FUZZ=ON -DQALMIR_SANITIZE=ON -DQALMIR_TESTS=OFF -DQALMIR_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build_dir" --target fuzz_program fuzz_media fuzz_compiler fuzz_save \
  qalmir-compile qalmir-pack

corpus="$build_dir/corpus" media="$build_dir/media-corpus" projects="$build_dir/project-corpus"
saves="$build_dir/save-corpus"
rm -rf "$corpus" "$media" "$projects" "$saves" "$build_dir/seed-game" "$build_dir/seed-pack"
mkdir -p "$corpus" "$media" "$projects" "$saves" "$build_dir/seed-game" "$build_dir/seed-pack"
n=0
into() {  # into CORPUS SELECTOR FILE: the file behind its selector byte, as a new seed
  { printf "\\x$(printf %02x "$2")"; cat "$3"; } > "$1/seed$n"
  n=$((n + 1))
}
seed() { into "$corpus" "$@"; }
media_seed() { into "$media" "$@"; }
save_seed() { into "$saves" "$@"; }

# Program seeds: every fixture file under each selector, and the files of a compiled game.
fixtures="$source_dir/tests/fixtures/vm/corrupt"
for f in "$fixtures"/program_*.qbn "$fixtures"/good_program.qbn; do seed 0 "$f"; done
for f in "$fixtures"/labels_*.qbn; do seed 2 "$f"; done
for f in "$fixtures"/list_*.qbn; do seed 3 "$f"; done
for f in "$fixtures"/header_*.qbn; do seed 4 "$f"; done
for f in "$fixtures"/values_*.qbn; do seed 5 "$f"; done
"$build_dir/bin/qalmir-compile" -o "$build_dir/seed-game" "$source_dir/demo" >/dev/null
for f in "$build_dir"/seed-game/qsbin/qst0*.qbn; do seed 0 "$f"; done
seed 2 "$build_dir/seed-game/qsbin/qsl.qbn"
seed 3 "$build_dir/seed-game/qsbin/qst_list.qbn"
seed 5 "$build_dir/seed-game/qsbin/qsv.qbn"
seed 7 "$build_dir/seed-game/qsbin/qsc.qbn"
seed 8 "$build_dir/seed-game/qsbin/qse.qbn"
seed 9 "$build_dir/seed-game/qsbin/qscfg.qbn"
printf '\x01L\x08\x00\x05\x00\x00\x00\x00\x00\x00\x00L\x08\x00\x02\x00\x00\x00\x00\x00\x00\x00+\x00\x00' > "$corpus/expr-add"
printf '\x01V\x03\x00$\xe8\x03B\x01\x00\x01,\x00\x00B\x01\x00\x02)\x00\x00' > "$corpus/expr-element"
printf '\x01M\x05\x00"a\\b"s\x00\x00i\x00\x00' > "$corpus/expr-text"
printf '\x06\x01\x02\x03\x04\x05\x06\x07\x08aaaaaaaaaaaaaaaaaaaaaaaaaaaaahmain.qs' > "$corpus/state"

# Media seeds: the public image suites of the tests, our own small files, and a pack of the demo.
suites="$source_dir/tests/fixtures"
for f in "$source_dir"/fuzz/seeds/*.bmp; do media_seed 0 "$f"; done
for f in "$suites"/pngsuite/png/*.png "$source_dir"/demo/images/*.png; do
  [ -f "$f" ] && media_seed 1 "$f"
done
for f in "$source_dir"/fuzz/seeds/*.jpg; do media_seed 2 "$f"; done
for f in "$suites"/gifsuite/*.gif; do [ -f "$f" ] && media_seed 3 "$f"; done
media_seed 4 "$source_dir/fuzz/seeds/strip.qis"
"$build_dir/bin/qalmir-pack" create --quiet "$build_dir/seed-pack/demo.qpf" "$source_dir/demo/images" >/dev/null
"$build_dir/bin/qalmir-pack" create --quiet --store "$build_dir/seed-pack/stored.qpf" "$source_dir/fuzz/seeds" >/dev/null
for f in "$build_dir"/seed-pack/*.qpf; do media_seed 5 "$f"; done

# Project seeds: project.qsp, main.qs and other.qs joined by NUL bytes.
project_seed() {  # project_seed NAME PROJECT_FILE MAIN OTHER
  { cat "$2"; printf '\0'; cat "$3"; printf '\0'; cat "$4"; } > "$projects/$1"
}
statements="$source_dir/tests/fixtures/compiler/all_statements"
project_seed all-statements "$statements/project.qsp" "$statements/main.qs" "$statements/other.qs"
project_seed demo "$source_dir/demo/project.qsp" "$source_dir/demo/main.qs" "$source_dir/demo/effects.qs"

# Save seeds: our save files, read and loaded into variables (switch 1), and also saved into
# (switches 3 and 7: block 1 or block 2 written again).
for f in "$source_dir"/fuzz/seeds/*.sd; do
  for switches in 1 3 7; do save_seed "$switches" "$f"; done
done

# Reports print one message-box line each; keep the log readable.
run() {  # run TARGET CORPUS INPUTS_PER_SECOND
  local limit="-max_total_time=$seconds"
  [ "$fuzz_seed" != 0 ] && limit="-runs=$((seconds * $3))"
  "$build_dir/bin/$1" "$limit" -seed="$fuzz_seed" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 "$2" 2> >(grep -v '^msgbox: ' >&2)
}
run fuzz_program "$corpus" 2000
run fuzz_media "$media" 14000
run fuzz_compiler "$projects" 1000
run fuzz_save "$saves" 2000
