#!/usr/bin/env bash
# Runs two quillox builds over the same files and compares what they write, byte for byte, and
# what they report (the chosen colour type, filters, heuristic, strategy and levels): a change
# meant only to make quillox faster must leave both as they are.
#
# Usage: bench/quillox_compare.sh OLD_BINARY NEW_BINARY [FILE|FOLDER ...]
#   The inputs default to the conformance suite's sound files (tests/data/pngsuite/png without
#   x*.png); a folder stands for its *.png files. Each level in QUILLOX_COMPARE_LEVELS (default
#   "1 2 3 4") runs once over all the files in one process ("/dir") and once a process per file
#   ("/out"), always with "/force", so that every result is written even where it is not smaller.
#   QUILLOX_COMPARE_MODES="one" (or "each") keeps to one of the two ways of running.
# Exit code 0 when everything matches, 1 when anything differs (each difference is listed).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 2 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
old="$1"
new="$2"
shift 2
for b in "$old" "$new"; do [ -x "$b" ] || { echo "not a program: $b" >&2; exit 2; }; done
levels="${QUILLOX_COMPARE_LEVELS:-1 2 3 4}"
modes="${QUILLOX_COMPARE_MODES:-one each}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Every input under a name of its own in one folder, so that /dir lands no two on one name.
mkdir "$work/in"
i=0
add() {
    cp "$1" "$work/in/$(printf '%03d' $i)_$(basename "$1")"
    i=$((i + 1))
}
if [ $# -eq 0 ]; then set -- "$here/tests/data/pngsuite/png"; fi
for arg in "$@"; do
    if [ -d "$arg" ]; then
        while IFS= read -r f; do add "$f"; done < <(find "$arg" -maxdepth 1 -type f -iname '*.png' ! -name 'x*' | sort)
    else
        add "$arg"
    fi
done
[ "$i" -gt 0 ] || { echo "no input files" >&2; exit 2; }

# The report names files by folder: the folders are taken out before the texts are compared.
normal() { sed -e "s|$work/[a-z0-9/]*/||g" "$1"; }

differ=0
compare() {
    local label="$1" a="$2" b="$3"
    local n=0 bad=0 g
    for f in "$a"/*; do
        n=$((n + 1))
        g="$b/$(basename "$f")"
        if [ ! -f "$g" ]; then
            echo "$label: $(basename "$f") written only by the old build"
            bad=$((bad + 1))
        elif ! cmp -s "$f" "$g"; then
            echo "$label: $(basename "$f") differs"
            bad=$((bad + 1))
        fi
    done
    for g in "$b"/*; do [ -f "$a/$(basename "$g")" ] || { echo "$label: $(basename "$g") written only by the new build"; bad=$((bad + 1)); }; done
    if ! cmp -s <(normal "$a.txt") <(normal "$b.txt"); then
        echo "$label: the reports differ:"
        diff <(normal "$a.txt") <(normal "$b.txt") | head -20
        bad=$((bad + 1))
    fi
    echo "$label: $n files, $bad differences"
    [ "$bad" -eq 0 ] || differ=1
}

for level in $levels; do
    for side in old new; do
        bin="$old"
        [ "$side" = new ] && bin="$new"
        for mode in $modes; do
            mkdir -p "$work/$mode/$side"
            if [ "$mode" = one ]; then
                "$bin" /y /force "/o$level" /dir "$work/one/$side" "$work/in/*.png" >"$work/one/$side.txt" 2>&1 || true
            else
                : >"$work/each/$side.txt"
                for f in "$work"/in/*.png; do
                    "$bin" /y /force "/o$level" /out "$work/each/$side/$(basename "$f")" "$f" >>"$work/each/$side.txt" 2>&1 ||
                        true
                done
            fi
        done
    done
    for mode in $modes; do
        label="one process"
        [ "$mode" = each ] && label="per file"
        compare "/o$level $label" "$work/$mode/old" "$work/$mode/new"
    done
    rm -rf "$work/one" "$work/each"
done
exit $differ
