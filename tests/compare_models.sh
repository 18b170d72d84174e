#!/usr/bin/env bash
# Runs geometry_compare on every file of the loader's test models, a batch of
# files per process and several processes at a time, and sums up: files
# compared, clicks, the largest depth difference, every tie and every
# disagreement with the files they came from. Fails if any file disagreed, crashed or ran
# past its time limit. SCENEPICK_COMPARE_JOBS sets the processes at a time,
# SCENEPICK_COMPARE_SECONDS the limit per batch.
set -uo pipefail
compare=$1
models=${SCENEPICK_MODELS:-/usr/share/assimp/models}
jobs=${SCENEPICK_COMPARE_JOBS:-6}
limit=${SCENEPICK_COMPARE_SECONDS:-150}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

if [ ! -d "$models" ]; then
    echo "no test models at $models (package assimp-testmodels)" >&2
    exit 1
fi

export SCENEPICK_COMPARE="$compare" SCENEPICK_COMPARE_LIMIT="$limit"
find "$models" -type f -print0 | sort -z |
    xargs -0 -n 8 -P "$jobs" bash -c '
        log=$(mktemp "$1/batch.XXXXXX")
        shift
        for attempt in 1 2; do
            timeout --kill-after=5 "$SCENEPICK_COMPARE_LIMIT" "$SCENEPICK_COMPARE" "$@" >"$log" 2>&1
            status=$?
            grep -q "failed to open display" "$log" || break
        done
        echo "$status $*" >"$log.status"
    ' _ "$out"

cat "$out"/batch.?????? >"$out/all.log"
compared=$(grep -c ': compared ' "$out/all.log")
clicks=$(grep ': compared ' "$out/all.log" | awk '{for (i = 1; i <= NF; ++i) if ($i == "compared") s += $(i + 1)} END {print s + 0}')
largest=$(grep -o 'largest depth difference [0-9.e+-]*' "$out/all.log" | awk '{if ($4 + 0 > m) m = $4 + 0} END {print m + 0}')
echo "model comparison: $compared files compared on $clicks clicks, $(grep -c ': refused: ' "$out/all.log") refused; largest depth difference $largest"
status=0
if grep -q ': TIE ' "$out/all.log"; then
    echo "model comparison: $(grep -c ': TIE ' "$out/all.log") ties between surfaces at one depth, where rounding decides:"
    grep ': TIE ' "$out/all.log"
fi
if grep -q 'DISAGREEMENT' "$out/all.log"; then
    echo "model comparison: the methods disagree:" >&2
    grep -A2 'DISAGREEMENT' "$out/all.log" >&2
    status=1
fi
bad=$(cat "$out"/*.status | awk '$1 != 0 && $1 != 1')
if [ -n "$bad" ]; then
    echo "model comparison: these batches crashed or ran past $limit s:" >&2
    echo "$bad" >&2
    status=1
fi
if grep -q 'OpenGL error' "$out/all.log"; then
    grep 'OpenGL error' "$out/all.log" >&2
    status=1
fi
exit $status
