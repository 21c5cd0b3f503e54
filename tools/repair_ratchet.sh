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
    build=${PIXMEND_RATCHET_BUILD:-/tmp/pixmend-ratchet}/$(printf '%s' "$checkout" | tr -c 'A-Za-z0-9_.-' '_')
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
        $(pkg-config --libs libjpeg libturbojpeg) -o "$build/pixmend_ratchet"
    printf '%s\n' "$build/pixmend_ratchet"
}

measure() {
    local checkout=$here jobs=3 testdata=${PIXMEND_TESTDATA_DIR:-$here/../shared/testdata} out="" program parts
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
    "$program" --list "$testdata" >"$parts/samples"
    # One process per sample, numbered so that the rows keep the list's order.
    awk '{ printf "%05d/%s\n", NR, $0 }' "$parts/samples" |
        xargs -d '\n' -P "$jobs" -I{} bash -c '"$2" "$3" "${1#*/}" >"$4/${1%%/*}.tsv"' \
            _ {} "$program" "$testdata" "$parts"
    {
        printf '# sample\tkind\tscore\tmain\n'
        cat "$parts"/[0-9]*.tsv
    } >"$out"
    echo "$(grep -vc '^#' "$out") rows of $(wc -l <"$parts/samples") samples measured against $checkout"
    rm -rf "$parts"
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
    awk -F'\t' -v OFS='\t' -v ref_given="$([ "$reference" = /dev/null ] && echo 0 || echo 1)" '
        function good(s) { split(s, p, "/"); return p[1] + 0 }
        FILENAME == ARGV[1] { if ($0 !~ /^#/) exc[$1 FS $2] = 1; next }
        FILENAME == ARGV[2] {
            if ($0 ~ /^#/) next
            k = $1 FS $2; tfloor[k] = $3; tmain[k] = $4; tref[k] = $5
            if (!(k in seen)) { seen[k] = 1; order[++n] = k }
            next
        }
        FILENAME == ARGV[3] { if ($0 !~ /^#/) { rscore[$1 FS $2] = $3; rmain[$1 FS $2] = $4 }; next }
        $0 !~ /^#/ {
            k = $1 FS $2; mscore[k] = $3; mmain[k] = $4
            if (!(k in seen)) { seen[k] = 1; order[++n] = k }
        }
        END {
            print "# Per-file repair ratchet: floor = the best score recorded (good/total 16-row bands within"
            print "# 30 dB of the original), main = a main image must come back. Written by tools/repair_ratchet.sh."
            print "# sample\tkind\tfloor\tmain\td212f29"
            for (i = 1; i <= n; i++) {
                k = order[i]
                ref = (ref_given && k in rscore) ? rscore[k] : (k in tref ? tref[k] : "-")
                refmain = ref_given && (k in rmain) && rmain[k] == "yes" && good(rscore[k]) > 0
                if (k in exc && k in mscore) {
                    floor = mscore[k]
                    main = mmain[k] == "yes" && good(mscore[k]) > 0
                } else {
                    floor = k in tfloor ? tfloor[k] : (k in mscore ? mscore[k] : ref)
                    main = (k in tmain) && tmain[k] == "yes"
                    if (k in mscore) {
                        if (good(mscore[k]) > good(floor)) floor = mscore[k]
                        if (mmain[k] == "yes" && good(mscore[k]) > 0) main = 1
                    }
                    if (ref != "-" && good(ref) > good(floor)) floor = ref
                    if (refmain) main = 1
                }
                print k, floor, main ? "yes" : "no", ref
                if (!(k in mscore)) continue
                if (!(k in exc) && ref != "-" && (good(mscore[k]) < good(ref) || (refmain && mmain[k] != "yes")))
                    printf "below d212f29, not an exception: %s %s %s (d212f29 %s)\n", k, mscore[k], mmain[k], ref > "/dev/stderr"
                if (!(k in exc) && k in tfloor && (good(mscore[k]) < good(tfloor[k]) || (tmain[k] == "yes" && mmain[k] != "yes")))
                    printf "below its recorded floor: %s %s %s (floor %s %s)\n", k, mscore[k], mmain[k], tfloor[k], tmain[k] > "/dev/stderr"
            }
        }' "$exceptions" "$table" "$reference" "$measured" >"$fresh"
    mv "$fresh" "$table"
    echo "$(grep -vc '^#' "$table") rows in $table"
}

compare() {
    [ $# -eq 2 ] || usage
    awk -F'\t' '
        function good(s) { split(s, p, "/"); return p[1] + 0 }
        $0 ~ /^#/ { next }
        FILENAME == ARGV[1] { old[$1 FS $2] = $3 FS $4; next }
        {
            k = $1 FS $2
            if (!(k in old)) next
            split(old[k], o, FS)
            if (good($3) < good(o[1]) || (o[2] == "yes" && $4 != "yes"))
                printf "%s\t%s\t%s %s -> %s %s\n", $2, $1, o[1], o[2], $3, $4
            delete old[k]
        }
        END { for (k in old) { split(k, p, FS); printf "%s\t%s\tmissing in the second measure\n", p[2], p[1] } }
    ' "$1" "$2" | sort -t$'\t' -k1,1 -k2,2 >"${TMPDIR:-/tmp}/ratchet-compare.$$"
    local lines
    lines=$(wc -l <"${TMPDIR:-/tmp}/ratchet-compare.$$")
    awk -F'\t' '$1 != kind { kind = $1; print kind ":" } { print "  " $2 "\t" $3 }' \
        "${TMPDIR:-/tmp}/ratchet-compare.$$"
    rm -f "${TMPDIR:-/tmp}/ratchet-compare.$$"
    echo "$lines rows lower or without their main image in $2"
    [ "$lines" -eq 0 ]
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
