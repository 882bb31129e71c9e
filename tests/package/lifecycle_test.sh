#!/usr/bin/env bash
# What the maintainer scripts do for an operator: install, upgrade, remove,
# purge of the built package, run by dpkg in a throwaway root: a copy-on-write
# overlay of this machine's / in a private mount namespace, with recording
# stand-ins for systemctl, deb-systemd-invoke and deb-systemd-helper first on
# the PATH (and over /usr/bin/systemctl inside the overlay). This machine's own
# files, dpkg database and services are never touched.
#   lifecycle_test.sh SOURCE_DIR DEB_DIR
set -euo pipefail
source_dir=$1
deb=$(ls "$2"/sentinora_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no package in $2 (Package.Build failed?)" >&2; exit 1; }
work=$(mktemp -d "${SENTINORA_TEST_TMP:-/tmp}/package-life.XXXXXX")
trap 'rm -rf "$work"' EXIT

# An upgrade needs a newer version: the same files under version +1, whose
# shipped settings changed (a release with a new setting).
dpkg-deb -R "$deb" "$work/next"
sed -i 's/^Version: .*/&+1/' "$work/next/DEBIAN/control"
printf '\n[Novidade]\nChave=valor\n' >>"$work/next/usr/share/sentinora/sentinora.ini.dist"
dpkg-deb --root-owner-group -b "$work/next" "$work/next.deb" >/dev/null
# The releases before this one shipped the settings as a conffile: the same
# files under an older version, the settings in /etc and listed as such.
dpkg-deb -R "$deb" "$work/old"
sed -i 's/^Version: .*/&~old/' "$work/old/DEBIAN/control"
mv "$work/old/usr/share/sentinora/sentinora.ini.dist" "$work/old/etc/sentinora/sentinora.ini"
printf '; an older release\n' >>"$work/old/etc/sentinora/sentinora.ini"
echo /etc/sentinora/sentinora.ini >"$work/old/DEBIAN/conffiles"
dpkg-deb --root-owner-group -b "$work/old" "$work/old.deb" >/dev/null
cp "$deb" "$work/first.deb"

cat >"$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
# Runs chrooted in the overlay. Prints one line per case, "ok ..." or "FAIL ...".
set -u
export PATH=/standin/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
failures=0
check() { # description, command...
    local what=$1; shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
called() { grep -qx -- "$1" /standin/calls; }
calls_match() { grep -qE -- "$1" /standin/calls; }
mode() { [ "$(stat -c %a "$1")" = "$2" ]; }
step() { : >/standin/calls; echo "== $*"; }

step "install"
dpkg -i /tmp/first.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
check "install: the unit is neither started nor enabled" \
    bash -c '! grep -qE "^deb-systemd-invoke (start|restart)|^deb-systemd-helper enable|^systemctl.* (start|enable)" /standin/calls'
check "install: systemd reloads its units" called "systemctl --system daemon-reload"
check "install: not running" test ! -e /standin/running
check "install: not enabled" test ! -e /standin/enabled
check "install: /etc/sentinora/sentinora.ini is 0600" mode /etc/sentinora/sentinora.ini 600
check "install: the settings are the shipped ones" \
    cmp -s /etc/sentinora/sentinora.ini /usr/share/sentinora/sentinora.ini.dist
check "install: /etc/sentinora is 0700" mode /etc/sentinora 700
check "install: the monitoring group exists" getent group sentinora
for dir in /var/lib/sentinora /var/lib/sentinora/bkp /var/lib/sentinora/bkp/bkp; do
    check "install: $dir is 2750 root:sentinora" bash -c "[ \"\$(stat -c %a:%U:%G $dir)\" = 2750:root:sentinora ]"
done
for dir in /var/lib/sentinora/corvale /var/lib/sentinora/programas; do
    check "install: $dir is 0700" mode "$dir" 700
done

# The operator's settings, a running agent and what it wrote.
sed -i 's/^Senha=$/Senha=segredo-do-operador/' /etc/sentinora/sentinora.ini
touch /standin/running
echo '{}' >/var/lib/sentinora/estado.json
echo backup >/var/lib/sentinora/bkp/bkp/loja_13122026_091727_backup.7z
echo localhost >/var/lib/sentinora/bkp/sys.txt
chmod 0755 /var/lib/sentinora

step "upgrade"
# Unattended: no terminal, nothing to answer a question with.
dpkg -i /tmp/next.deb </dev/null >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
check "upgrade: configured, not left half-way" \
    bash -c '[ "$(dpkg-query -W -f="\${Status}" sentinora)" = "install ok installed" ]'
check "upgrade: the changed shipped settings are beside them" grep -qx "Chave=valor" /usr/share/sentinora/sentinora.ini.dist
check "upgrade: the settings stay owner-only" mode /etc/sentinora/sentinora.ini 600
check "upgrade: the running agent is restarted" called "restarted"
check "upgrade: restarted after the new files are in place, not stopped before" \
    bash -c '! grep -q "^deb-systemd-invoke stop" /standin/calls'
check "upgrade: the operator's settings are kept" grep -qx "Senha=segredo-do-operador" /etc/sentinora/sentinora.ini
check "upgrade: the root's mode is mended to 2750" mode /var/lib/sentinora 2750

step "remove"
dpkg -r sentinora >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
check "remove: the agent is stopped" called "deb-systemd-invoke stop sentinora.service"
check "remove: not running" test ! -e /standin/running
check "remove: systemd reloads its units" calls_match "^systemctl --system daemon-reload"
check "remove: the program is gone" test ! -e /usr/bin/sentinora
check "remove: the settings stay until purge" test -f /etc/sentinora/sentinora.ini

step "purge"
dpkg -P sentinora >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
check "purge: the settings are removed" test ! -e /etc/sentinora/sentinora.ini
check "purge: the state file is removed" test ! -e /var/lib/sentinora/estado.json
check "purge: the backups are kept" test -f /var/lib/sentinora/bkp/bkp/loja_13122026_091727_backup.7z
check "purge: says the backups are kept" grep -q "backups under /var/lib/sentinora/bkp are kept" /tmp/dpkg.log
check "purge: the unit's enablement state is purged" called "deb-systemd-helper purge sentinora.service"

step "upgrade from a release whose settings were a conffile"
dpkg -i /tmp/old.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
sed -i 's/^Senha=$/Senha=segredo-antigo/' /etc/sentinora/sentinora.ini
dpkg -i /tmp/first.deb </dev/null >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
check "conffile upgrade: configured without a question" \
    bash -c '[ "$(dpkg-query -W -f="\${Status}" sentinora)" = "install ok installed" ]'
check "conffile upgrade: the operator's settings are kept" grep -qx "Senha=segredo-antigo" /etc/sentinora/sentinora.ini
dpkg -P sentinora >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
check "conffile upgrade: purge removes the settings" test ! -e /etc/sentinora/sentinora.ini
exit $((failures > 0))
INSIDE

cat >"$work/outside.sh" <<OUTSIDE
#!/usr/bin/env bash
# In a private mount namespace: nothing mounted here is seen outside.
set -euo pipefail
mount -t tmpfs tmpfs "$work/layer"
mkdir "$work/layer/upper" "$work/layer/work"
mount -t overlay overlay -o lowerdir=/,upperdir="$work/layer/upper",workdir="$work/layer/work" "$work/root"
mount --bind /dev "$work/root/dev"
mount --bind /proc "$work/root/proc"
root="$work/root"
mkdir -p "\$root/standin/bin" "\$root/run/systemd/system"
for name in systemctl deb-systemd-invoke deb-systemd-helper; do
    install -m 0755 "$source_dir/tests/package/standin.sh" "\$root/standin/bin/\$name"
done
install -m 0755 "$source_dir/tests/package/standin.sh" "\$root/usr/bin/systemctl"
: >"\$root/standin/calls"
# No manual-page index rebuild on every dpkg call: it only slows the test.
rm -f "\$root/var/lib/man-db/auto-update"
cp "$work/first.deb" "$work/next.deb" "$work/old.deb" "$work/inside.sh" "\$root/tmp/"
chroot "\$root" /usr/bin/env -i TERM=dumb bash /tmp/inside.sh
OUTSIDE
mkdir "$work/layer" "$work/root"
unshare --mount --propagation private bash "$work/outside.sh"
