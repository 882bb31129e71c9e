#!/usr/bin/env bash
# A cashier sells through one stock run (estoque) and one backup on a small
# MyISAM shop (scripts/bench-shop): no sale may wait more than a second, no
# sale may be lost, and the backup, restored, may hold no pedidoitens row
# without its pedido.
#   cashier_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
top=$1 build=$2
work=$(mktemp -d "${SENTINORA_TEST_TMP:-/tmp}/cashier-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! "$top/scripts/bench-shop" --no-build --build "$build" --products 400 --movements 300 --engines MyISAM \
    --jobs "estoque backup" --idle 0 --mails 0 --summary "$work/summary.tsv"; then
    echo "FAIL: scripts/bench-shop failed" >&2
    exit 1
fi
# Columns: products engine phase wall_s sales p50_ms p99_ms worst_ms lost orphans.
awk -F'\t' '
    NR == 1 { next }
    { seen[$3] = 1 }
    $3 != "idle" && $5 + 0 == 0 { print "FAIL: no sale during " $3; bad = 1 }
    $3 != "idle" && $8 + 0 > 1000 { print "FAIL: a sale waited " $8 " ms during " $3; bad = 1 }
    $9 != "0" { print "FAIL: " $9 " sales lost during " $3; bad = 1 }
    $3 == "backup" && $10 != "0" { print "FAIL: the backup holds " $10 " pedidoitens rows without their pedido"; bad = 1 }
    END {
        if (!seen["estoque"] || !seen["backup"]) { print "FAIL: a phase is missing"; bad = 1 }
        exit bad
    }' "$work/summary.tsv" >&2
