#!/usr/bin/env bash
# Builds the Debian package once per test run (scripts/package, in the build
# folder's deb/) into DEB_DIR, for the package tests that follow.
#   build_test.sh SOURCE_DIR BUILD_DIR DEB_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
deb_dir=$3
rm -rf "$deb_dir"
"$source_dir/scripts/package" --no-lintian --build-dir "$build_dir" --output "$deb_dir" >/dev/null
ls "$deb_dir"/sentinora_*.deb
