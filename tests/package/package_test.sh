#!/usr/bin/env bash
# Builds the Debian package from this build's install tree, unpacks it into a
# temporary folder (never onto this machine) and checks what an operator gets:
# the layout, the modes of the settings and the root, the conffile, the
# dependencies, a runnable sentinoractl and a unit systemd accepts.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d "${SENTINORA_TEST_TMP:-/tmp}/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

deb=$("$source_dir/scripts/package" --no-build --no-lintian --build-dir "$build_dir" --output "$work" | tail -n 1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[ "$(basename "$deb")" = "sentinora_${version}_amd64.deb" ] || fail "package name $deb"

tree=$work/tree
dpkg-deb -x "$deb" "$tree"

# path, type (f file, d folder), mode
while read -r path type mode; do
    if [ "$type" = d ] && [ ! -d "$tree$path" ] || [ "$type" = f ] && [ ! -f "$tree$path" ]; then
        fail "missing $path"
        continue
    fi
    actual=$(stat -c %a "$tree$path")
    [ "$actual" = "$mode" ] || fail "$path has mode $actual, expected $mode"
done <<'LAYOUT'
/usr/bin/sentinora f 755
/usr/bin/sentinoractl f 755
/etc/sentinora d 700
/etc/sentinora/sentinora.ini f 600
/var/lib/sentinora d 700
/var/lib/sentinora/bkp d 700
/var/lib/sentinora/bkp/bkp d 700
/var/lib/sentinora/corvale d 700
/var/lib/sentinora/programas d 700
/lib/systemd/system/sentinora.service f 644
/usr/share/sentinora/sentinora.ini.default f 644
/usr/share/doc/sentinora/README.md f 644
/usr/share/doc/sentinora/copyright f 644
LAYOUT

cmp -s "$tree/etc/sentinora/sentinora.ini" "$source_dir/config/sentinora.ini.default" ||
    fail "the settings file is not the shipped defaults"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libqt6sql6-mysql mariadb-client 7zip libcurl4 libqt6widgets6 libc6; do
    [[ $depends == *"$dependency"* ]] || fail "Depends lacks $dependency: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/sentinora/sentinora.ini ||
    fail "settings file is not a conffile"
# Ownership is root's, whoever built it.
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1 } END { exit bad }' || fail "files not owned by root"

out=$("$tree/usr/bin/sentinoractl" --version) || fail "sentinoractl --version exited $?"
[ "$out" = "sentinoractl $version" ] || fail "sentinoractl --version printed '$out'"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$tree/usr/bin/sentinora" --version 2>/dev/null) ||
    fail "sentinora --version exited $?"
[ "$out" = "sentinora $version" ] || fail "sentinora --version printed '$out'"

# A missing settings file points to the template the package ships.
err=$("$tree/usr/bin/sentinoractl" --config "$work/none.ini" conectar 2>&1 >/dev/null) && fail "no settings, yet exit 0"
[[ $err == *"$tree/usr/share/sentinora/sentinora.ini.default"* ]] || fail "missing settings message: $err"

# The unit as shipped, its program taken from the unpacked package.
unit=$work/sentinora.service
sed "s|^ExecStart=/usr/bin/sentinora|ExecStart=$tree/usr/bin/sentinora|" \
    "$tree/lib/systemd/system/sentinora.service" >"$unit"
verify=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify complained: $verify"

((failures == 0)) && echo "package $deb: layout, modes, dependencies, --version and unit OK"
exit $((failures > 0))
