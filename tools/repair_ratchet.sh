#!/usr/bin/env bash
# The per-file repair ratchet: measures every sample photo under every damage kind against an
# engine, keeps the committed floors (jpeg/tests/ratchet/RepairRatchet.tsv) and compares two
# measures.
#
#   tools/repair_ratchet.sh measure [--checkout DIR] [--jobs N] [--testdata DIR] OUT.tsv
#       Builds tools/RepairRatchet.cpp of this tree against DIR's engine (default: this tree)
#       in a build folder under /tmp ($PIXMEND_RATCHET_BUILD, default /tmp/pixmend-ratchet)
#       and writes one row per sample and damage kind to OUT.tsv. Samples: --testdata, else
#       $PIXMEND_TESTDATA_DIR, else ../shared/testdata. N processes (default 3).
#   tools/repair_ratchet.sh update MEASURED.tsv [--reference REF.tsv]
#       Rewrites the table: floor = the best of the recorded floor, MEASURED and REF (the
#       reference version's measure, which also fills the d212f29 column); the rows listed in
#       jpeg/tests/ratchet/RepairRatchetExceptions.tsv take MEASURED's score as their floor.
#       Prints the rows below the reference that are not listed, and those below their floor.
#   tools/repair_ratchet.sh compare OLD.tsv NEW.tsv
#       Lists, by damage kind, every row that scores lower in NEW or lost its main image;
#       exits 1 when there is one.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
table=$here/jpeg/tests/ratchet/RepairRatchet.tsv
exceptions=$here/jpeg/tests/ratchet/RepairRatchetExceptions.tsv

usage() {
    sed -n '6,18s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

# Builds the measuring program against the engine of checkout $1 and prints its path.
build_program() {
    local checkout build cmake_args=()
    checkout=$(cd "$1" && pwd)
    build=${PIXMEND_RATCHET_BUILD:-/tmp/pixmend-ratchet}/$(printf '%s' "$checkout" |
        tr -c 'A-Za-z0-9_.-' '_')
    mkdir -p "$build/src/tools"
    cp "$here/tools/RepairRatchet.h" "$here/tools/RepairRatchet.cpp" \
        "$here/tools/RepairRatchetMain.cpp" "$build/src/tools/"
    if command -v ccache >/dev/null; then
        cmake_args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$checkout" -B "$build/engine" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPIXMEND_BUILD_APP=OFF -DPIXMEND_BUILD_BENCH=OFF "${cmake_args[@]}" >"$build/cmake.log" ||
        { tail -n 30 "$build/cmake.log" >&2; exit 1; }
    cmake --build "$build/engine" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-3}" --target pixmend_jpeg \
        >"$build/build.log" || { tail -n 30 "$build/build.log" >&2; exit 1; }
    # shellcheck disable=SC2046
    ${CXX:-c++} -std=c++20 -O2 -g -DNDEBUG -I"$checkout" -I"$build/src" \
        "$build/src/tools/RepairRatchet.cpp" "$build/src/tools/RepairRatchetMain.cpp" \
        "$build/engine/jpeg/libpixmend_jpeg.a" "$build/engine/base/libpixmend_base.a" \
        $(pkg-config --libs libjpeg libturbojpeg) -pthread -o "$build/pixmend_ratchet"
    printf '%s\n' "$build/pixmend_ratchet"
}

measure() {
    local checkout=$here jobs=3 out="" program parts
    local testdata=${PIXMEND_TESTDATA_DIR:-$here/../shared/testdata}
    while [ $# -gt 0 ]; do
        case $1 in
        --checkout) checkout=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --testdata) testdata=$2; shift 2 ;;
        -*) usage ;;
        *) out=$1; shift ;;
        esac
    done
    [ -n "$out" ] || usage
    [ -d "$testdata" ] || { echo "no sample folder at $testdata" >&2; exit 1; }
    program=$(build_program "$checkout")
    parts=$(mktemp -d)
    # shellcheck disable=SC2064
    trap "rm -rf '$parts'" EXIT
    "$program" --list "$testdata" >"$parts/samples"
    # One process per sample, numbered so that the rows keep the list's order.
    awk '{ printf "%05d/%s\n", NR, $0 }' "$parts/samples" |
        xargs -d '\n' -P "$jobs" -I{} bash -c \
            '"$2" "$3" "${1#*/}" >"$4/${1%%/*}.tsv" || { echo "failed on ${1#*/}" >&2; exit 255; }' \
            _ {} "$program" "$testdata" "$parts"
    {
        printf '# sample\tkind\tscore\tmain\n'
        cat "$parts"/[0-9]*.tsv
    } >"$out"
    echo "$(grep -vc '^#' "$out") rows of $(wc -l <"$parts/samples") samples measured" \
        "against $checkout"
}

update() {
    local measured="" reference=/dev/null fresh
    while [ $# -gt 0 ]; do
        case $1 in
        --reference) reference=$2; shift 2 ;;
        -*) usage ;;
        *) measured=$1; shift ;;
        esac
    done
    [ -n "$measured" ] || usage
    fresh=$(mktemp)
    touch "$table" "$exceptions"
    awk -F'\t' -v OFS='\t' '
        function good(s) { split(s, p, "/"); return p[1] + 0 }
        # A main image the floor requires: one that came back with a band of the original.
        function kept(score, main) { return main == "yes" && good(score) > 0 }
        function best(a, b) { return a == "-" || (b != "-" && good(b) > good(a)) ? b : a }
        function warn(text) { print text > "/dev/stderr" }
        /^#/ { next }
        FILENAME == ARGV[1] { listed[$1 FS $2] = 1; next }
        FILENAME == ARGV[2] {
            k = $1 FS $2; floor[k] = $3; main[k] = $4; ref[k] = $5; refMain[k] = $6
            if (!(k in seen)) { seen[k] = 1; order[++n] = k }
            next
        }
        FILENAME == ARGV[3] { k = $1 FS $2; ref[k] = $3; refMain[k] = $4; next }
        {
            k = $1 FS $2; score[k] = $3; scoreMain[k] = $4
            if (!(k in seen)) { seen[k] = 1; order[++n] = k }
        }
        END {
            print "# Per-file repair ratchet, written by tools/repair_ratchet.sh. Scores: 16-row bands within"
            print "# 30 dB PSNR of the original / all bands. floor: the best score recorded; main: a main"
            print "# image must come back; d212f29: that version\x27s score and main image."
            print "# sample\tkind\tfloor\tmain\td212f29\td212f29 main"
            for (i = 1; i <= n; i++) {
                k = order[i]
                r = k in ref ? ref[k] : "-"
                rm = k in refMain ? refMain[k] : "-"
                m = k in score ? score[k] : "-"
                if (k in listed && m != "-") {
                    f = m
                    fm = kept(m, scoreMain[k])
                } else {
                    f = best(best(k in floor ? floor[k] : "-", m), r)
                    fm = main[k] == "yes" || kept(m, scoreMain[k]) || kept(r, rm)
                }
                print k, f, fm ? "yes" : "no", r, rm
                if (m == "-" || k in listed) continue
                if (r != "-" && (good(m) < good(r) || (kept(r, rm) && scoreMain[k] != "yes")))
                    warn("below d212f29, not an exception: " k "\t" m " " scoreMain[k] " (d212f29 " r " " rm ")")
                if (k in floor && (good(m) < good(floor[k]) || (main[k] == "yes" && scoreMain[k] != "yes")))
                    warn("below its floor: " k "\t" m " " scoreMain[k] " (floor " floor[k] " " main[k] ")")
            }
        }' "$exceptions" "$table" "$reference" "$measured" >"$fresh"
    mv "$fresh" "$table"
    echo "$(grep -vc '^#' "$table") rows in $table"
}

compare() {
    [ $# -eq 2 ] || usage
    local rows
    rows=$(mktemp)
    awk -F'\t' -v OFS='\t' '
        function good(s) { split(s, p, "/"); return p[1] + 0 }
        /^#/ { next }
        FILENAME == ARGV[1] { old[$1 FS $2] = $3 FS $4; next }
        ($1 FS $2) in old {
            k = $1 FS $2
            split(old[k], o, FS)
            if (good($3) < good(o[1]) || (o[2] == "yes" && $4 != "yes"))
                print $2, $1, o[1] " " o[2] " -> " $3 " " $4
            delete old[k]
        }
        END { for (k in old) { split(k, p, FS); print p[2], p[1], "missing in the second" } }
    ' "$1" "$2" | sort -t$'\t' -k1,1 -k2,2 >"$rows"
    awk -F'\t' '$1 != kind { kind = $1; print kind ":" } { print "  " $2 "\t" $3 }' "$rows"
    echo "$(wc -l <"$rows") rows lower or without their main image in $2"
    [ ! -s "$rows" ] && rm -f "$rows" || { rm -f "$rows"; return 1; }
}

[ $# -ge 1 ] || usage
command=$1
shift
case $command in
measure) measure "$@" ;;
update) update "$@" ;;
compare) compare "$@" ;;
*) usage ;;
esac
