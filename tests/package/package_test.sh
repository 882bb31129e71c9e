#!/usr/bin/env bash
# Checks the built Debian package as an operator gets it, unpacked into a
# temporary folder (never onto this machine): layout and modes, the shipped
# settings (no conffile),
# no password in a world-readable file, the manual pages, the versions, the
# dependencies, lintian, and a unit systemd accepts, hardened, from which the
# daily shutdown still works.
#   package_test.sh SOURCE_DIR DEB_DIR
set -euo pipefail
source_dir=$1
deb=$(ls "$2"/sentinora_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no package in $2 (Package.Build failed?)" >&2; exit 1; }
work=$(mktemp -d "${SENTINORA_TEST_TMP:-/tmp}/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

tree=$work/tree
dpkg-deb -x "$deb" "$tree"

# path, type (f file, d folder, - absent), mode
while read -r path type mode; do
    if [ "$type" = - ]; then
        [ ! -e "$tree$path" ] || fail "$path is shipped"
        continue
    fi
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
/etc/sentinora/sentinora.ini - -
/usr/share/sentinora/sentinora.ini.dist f 600
/lib/systemd/system/sentinora.service f 644
/usr/lib/tmpfiles.d/sentinora.conf f 644
/usr/lib/sysusers.d/sentinora.conf f 644
/usr/share/sentinora/sentinora.ini.default f 644
/usr/share/sentinora/prometheus/sentinora-rules.yml f 644
/usr/share/man/man8/sentinora.8.gz f 644
/usr/share/man/man8/sentinoractl.8.gz f 644
/usr/share/doc/sentinora/copyright f 644
/usr/share/doc/sentinora/changelog.gz f 644
/var/lib/sentinora - -
LAYOUT
# The root is made by systemd-tmpfiles with its folders: the root and the
# backup folders listed by the monitoring group (made by sysusers), the
# downloads root's only.
for dir in /var/lib/sentinora /var/lib/sentinora/bkp /var/lib/sentinora/bkp/bkp; do
    grep -Eq "^d $dir +2750 root sentinora" "$tree/usr/lib/tmpfiles.d/sentinora.conf" ||
        fail "tmpfiles lacks $dir 2750 root:sentinora"
done
for dir in /var/lib/sentinora/corvale /var/lib/sentinora/programas; do
    grep -Eq "^d $dir +0700 root root" "$tree/usr/lib/tmpfiles.d/sentinora.conf" || fail "tmpfiles lacks $dir 0700"
done
grep -Eq "^g sentinora " "$tree/usr/lib/sysusers.d/sentinora.conf" || fail "sysusers lacks the group sentinora"

# The shipped settings, passwords included, from which the postinst makes
# the operator's file; the template is the same settings with every password
# empty. No conffile: an upgrade must never stop at dpkg's question.
conffile=$tree/usr/share/sentinora/sentinora.ini.dist
template=$tree/usr/share/sentinora/sentinora.ini.default
cmp -s "$conffile" "$source_dir/config/sentinora.ini.default" || fail "the shipped settings are not config/sentinora.ini.default"
if dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null | grep .; then
    fail "the package has conffiles"
fi
grep -qx 'Desligar=systemctl poweroff' "$conffile" || fail "the shipped shutdown command is not systemctl poweroff"
if grep -E '^Senha[A-Za-z]*=.' "$template"; then fail "the template holds a password"; fi
diff <(grep -Ev '^(;|Senha[A-Za-z]*=)' "$conffile") <(grep -Ev '^(;|Senha[A-Za-z]*=)' "$template") >&2 ||
    fail "the template differs from the settings beyond the passwords"
# No password of the settings in any other file of the package.
mapfile -t secrets < <(sed -n 's/^Senha[A-Za-z]*=//p' "$conffile" | tr ';' '\n' | grep .)
((${#secrets[@]} > 0)) || fail "the shipped settings hold no password to look for"
for secret in "${secrets[@]}"; do
    found=$(grep -rlF -- "$secret" "$tree" | grep -vx "$conffile" || true)
    [ -z "$found" ] || fail "a password of the settings is in $found"
done

# One version: the changelog, the project, the package, the programs.
changelog_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
project_version=$(sed -n 's/^project(Sentinora VERSION \([^ ]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ "$changelog_version" = "$project_version" ] ||
    fail "debian/changelog says $changelog_version, CMakeLists.txt $project_version"
version=$(dpkg-deb -f "$deb" Version)
[ "$version" = "$changelog_version" ] || fail "package version $version"
out=$("$tree/usr/bin/sentinoractl" --version) || fail "sentinoractl --version exited $?"
[ "$out" = "sentinoractl $version" ] || fail "sentinoractl --version printed '$out'"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$tree/usr/bin/sentinora" --version 2>/dev/null) ||
    fail "sentinora --version exited $?"
[ "$out" = "sentinora $version" ] || fail "sentinora --version printed '$out'"

depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libqt6sql6-mysql mariadb-client 7zip libcurl4 libqt6widgets6 libc6; do
    [[ $depends == *"$dependency"* ]] || fail "Depends lacks $dependency: $depends"
done
# Ownership is root's, whoever built it.
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1 } END { exit bad }' || fail "files not owned by root"

# A missing settings file points to the template the package ships.
err=$("$tree/usr/bin/sentinoractl" --config "$work/none.ini" conectar 2>&1 >/dev/null) && fail "no settings, yet exit 0"
[[ $err == *"$tree/usr/share/sentinora/sentinora.ini.default"* ]] || fail "missing settings message: $err"

# Manual pages: every job sentinoractl --help lists, every section of the
# settings, the files and the exit statuses.
render() { LANG=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l "$tree/usr/share/man/man8/$1.8.gz" 2>"$work/$1.warnings" | col -b; }
sentinora_page=$(render sentinora)
sentinoractl_page=$(render sentinoractl)
for page in sentinora sentinoractl; do
    [ ! -s "$work/$page.warnings" ] || fail "$page(8) renders with warnings: $(cat "$work/$page.warnings")"
done
mapfile -t jobs < <("$tree/usr/bin/sentinoractl" --help | sed -n '/^Tarefas:/,/^$/{/^  /s/^  \([a-z-]*\) .*/\1/p}')
((${#jobs[@]} >= 10)) || fail "sentinoractl --help lists only ${#jobs[@]} jobs: ${jobs[*]}"
for job in "${jobs[@]}"; do
    grep -qE "^ +$job( |$)" <<<"$sentinoractl_page" || fail "sentinoractl(8) lacks the job $job"
done
for section in $(grep -o '^\[[A-Za-z]*\]' "$conffile"); do
    grep -qF "$section" <<<"$sentinora_page" || fail "sentinora(8) lacks the settings section $section"
done
for page in sentinora sentinoractl; do
    text=${page}_page
    for heading in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS"; do
        grep -qx "$heading" <<<"${!text}" || fail "$page(8) lacks the section $heading"
    done
    grep -qF /etc/sentinora/sentinora.ini <<<"${!text}" || fail "$page(8) does not name the settings file"
done
for page in sentinora sentinoractl; do
    text=${page}_page
    statuses=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' <<<"${!text}")
    for status in 0 1 2; do
        grep -qE "^ +$status( |$)" <<<"$statuses" || fail "$page(8) lacks exit status $status"
    done
done

# Lintian, with only the overrides debian/ justifies.
lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $lintian_out"

# The unit as shipped, its program and manual pages taken from the package.
unit=$work/sentinora.service
sed "s|^ExecStart=/usr/bin/sentinora|ExecStart=$tree/usr/bin/sentinora|" \
    "$tree/lib/systemd/system/sentinora.service" >"$unit"
verify=$(MANPATH=$tree/usr/share/man systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify complained: $verify"
exposure=$(systemd-analyze security --offline=yes "$unit" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 4.0) }' ||
    fail "systemd-analyze security: exposure '$exposure', above 4.0"

# The daily shutdown from the unit: "systemctl poweroff" asks logind over the
# system bus (a unix socket), as root, which logind grants a caller holding
# CAP_SYS_BOOT. The unit must leave each of these; then a recording stand-in
# for systemctl runs under the unit's capability bounding set and without new
# privileges, and must still hold CAP_SYS_BOOT. Nothing is powered off.
property() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
[ -z "$(property User)" ] && [ -z "$(property DynamicUser)" ] || fail "the unit does not run as root"
caps=$(property CapabilityBoundingSet)
[[ " $caps " == *" CAP_SYS_BOOT "* ]] || fail "CapabilityBoundingSet lacks CAP_SYS_BOOT: $caps"
families=$(property RestrictAddressFamilies)
[ -z "$families" ] || [[ " $families " == *" AF_UNIX "* ]] || fail "RestrictAddressFamilies lacks AF_UNIX: $families"
filter=$(property SystemCallFilter)
[ -z "$filter" ] || [ "$filter" = @system-service ] || fail "SystemCallFilter $filter: check that connect/sendmsg stay allowed"
[ "$(property PrivateNetwork)" != yes ] || fail "PrivateNetwork cuts the system bus off"
! grep -Eq '^(InaccessiblePaths|TemporaryFileSystem)=.*/run' "$unit" || fail "the unit hides /run"
cat >"$work/systemctl" <<STANDIN
#!/bin/sh
echo "\$*" >"$work/systemctl.calls"
grep '^CapEff:' /proc/self/status >>"$work/systemctl.calls"
STANDIN
chmod +x "$work/systemctl"
bounding=-all$(for cap in $caps; do printf ',+%s' "$(tr 'A-Z' 'a-z' <<<"${cap#CAP_}")"; done)
PATH=$work:$PATH setpriv --bounding-set="$bounding" --no-new-privs -- sh -c 'systemctl poweroff' ||
    fail "the stand-in did not run under the unit's restrictions"
grep -qx poweroff "$work/systemctl.calls" || fail "the stand-in was not called with poweroff"
cap_eff=$(sed -n 's/^CapEff:\s*//p' "$work/systemctl.calls")
sys_boot=22
[ -n "$cap_eff" ] && (((16#$cap_eff >> sys_boot) & 1)) || fail "CAP_SYS_BOOT is not effective under the unit: CapEff $cap_eff"

((failures == 0)) && echo "package $deb: layout, modes, template, manual pages, lintian and unit OK (exposure $exposure)"
exit $((failures > 0))
