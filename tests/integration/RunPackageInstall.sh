#!/bin/sh
# Installs both Debian packages into a scratch root with dpkg --root (the
# maintainer scripts run outside it, as for any root that is not the running
# system), upgrades, removes and purges them, and checks the layout, the unit's
# enablement and that nothing but dpkg's database stays behind. Then runs the
# runtime package's maintainer scripts as dpkg runs them on a live system, once
# where systemd runs and once where it does not, with systemctl,
# deb-systemd-helper and deb-systemd-invoke replaced by stubs that record their
# calls, in a mount namespace whose /run and /var/log are its own.
# Usage: RunPackageInstall.sh PACKAGE_DIR SCRATCH_DIR LIBDIR; exits 77 (skipped)
# unless run as root, which dpkg --root and the namespace need.
set -eu

package_dir=$1
scratch=$2
libdir=$3
unit=norva-ipc-hub.service
[ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# Compares the recorded calls with the expected ones (one per line) and forgets them.
expect_calls() {
    what=$1
    expected=$2
    actual=$(cat "$calls" 2>/dev/null || true)
    [ "$actual" = "$expected" ] || fail "$what: calls were
$actual
expected
$expected"
    rm -f "$calls"
}

rm -rf "$scratch"
mkdir -p "$scratch/stubs"
calls=$scratch/calls
runtime_deb=$(ls "$package_dir"/norva-ipc_*.deb)
dev_deb=$(ls "$package_dir"/norva-ipc-dev_*.deb)
for stub in systemctl deb-systemd-helper deb-systemd-invoke; do
    # A service that fails to start must not fail the installation.
    status=0
    [ "$stub" = deb-systemd-invoke ] && status=1
    printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit %s\n' "$stub" "$calls" "$status" >"$scratch/stubs/$stub"
    chmod 755 "$scratch/stubs/$stub"
done
# The real deb-systemd-helper serves dpkg --root: it keeps the unit's state
# inside the root, where the checks below look.
mkdir "$scratch/no-helper"
for stub in systemctl deb-systemd-invoke; do
    ln -s "../stubs/$stub" "$scratch/no-helper/$stub"
done

echo "--- dpkg --root: install, upgrade, remove, purge"
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
# The C and C++ libraries are the host's, not in the root's database.
in_root() {
    PATH="$scratch/no-helper:$PATH" dpkg --root="$root" --force-script-chrootless --force-depends \
        --log=/dev/null "$@"
}
in_root -i "$runtime_deb" "$dev_deb" >/dev/null
for file in usr/bin/norva-ipc-hub usr/bin/norva-ipc-client "usr/lib/systemd/system/$unit" \
    "$libdir/libnorvaIpc.so.1" "$libdir/libnorvaIpc.so" "$libdir/norva-ipc/libksuIpc.so.1" \
    usr/share/doc/norva-ipc/copyright usr/share/doc/norva-ipc-dev/copyright; do
    [ -e "$root/$file" ] || fail "installed, the root lacks $file"
done
# The installed programs find the agent libraries by their RUNPATH alone (the
# public ones are where the system looks, which the root is not).
for program in norva-ipc-hub norva-ipc-client; do
    LD_LIBRARY_PATH=$root/$libdir "$root/usr/bin/$program" --version >/dev/null ||
        fail "the installed $program does not run"
done
wants=$root/etc/systemd/system/multi-user.target.wants/$unit
[ -L "$wants" ] || fail "a first installation leaves the unit disabled"
# Installing into another root leaves the running system's systemd alone.
expect_calls "dpkg --root -i" ""
in_root -i "$runtime_deb" >/dev/null
[ -L "$wants" ] || fail "an upgrade disables the unit"
in_root -r norva-ipc-dev norva-ipc >/dev/null
[ ! -e "$root/usr/bin/norva-ipc-hub" ] || fail "removed, the hub stays"
[ ! -e "$root/$libdir/norva-ipc" ] || fail "removed, the agent libraries' directory stays"
# Without conffiles, the development package is gone already.
in_root -P norva-ipc >/dev/null
left=$(cd "$root" && find . -mindepth 1 ! -type d ! -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "purged, these stay: $left"
[ ! -e "$root/usr" ] || fail "purged, /usr stays: $(cd "$root" && find usr)"
expect_calls "dpkg --root -r and -P" ""

echo "--- the maintainer scripts on a live system, with and without systemd"
control=$scratch/control
dpkg-deb -e "$runtime_deb" "$control"
export calls control unit
# shellcheck disable=SC2016 # expanded by the shell in the namespace
unshare --mount --propagation private sh -eu -c '
    mount -t tmpfs norva-test-run /run
    mount -t tmpfs norva-test-log /var/log
    PATH="$0:$PATH"
    run() { env -u DPKG_ROOT "$control/$1" "$2" "${3:-}" || { echo "FAIL: $1 $2 exits $?" >&2; exit 1; }; }

    mkdir -p /run/systemd/system
    run postinst configure
    echo "-- upgrade" >>"$calls"
    run prerm upgrade 1.0.0-1
    run postinst configure 1.0.0-1
    echo "-- remove" >>"$calls"
    run prerm remove
    run postrm remove
    echo "-- purge" >>"$calls"
    mkdir /run/norva /var/log/norva-ipc
    touch "/run/norva/Norva-<Guid(6F3A2C1E-9B4D-4E7A-8C21-5D0E7B9A3F14)>.lock"
    echo "a log line" >/var/log/norva-ipc/hub.log
    run postrm purge
    [ ! -e /run/norva ] || { echo "FAIL: purged, /run/norva with only a hub'\''s lock stays" >&2; exit 1; }
    [ ! -e /var/log/norva-ipc ] || { echo "FAIL: purged, the log directory stays" >&2; exit 1; }
    mkdir /run/norva
    touch /run/norva/endpoint
    run postrm purge
    [ -e /run/norva/endpoint ] || { echo "FAIL: purge removed a hub'\''s endpoint" >&2; exit 1; }
    rm -r /run/norva

    echo "-- no systemd" >>"$calls"
    rm -r /run/systemd
    run postinst configure
    run prerm remove
    run postrm remove
    run postrm purge
' "$scratch/stubs"
expect_calls "the maintainer scripts" "deb-systemd-helper unmask $unit
deb-systemd-helper --quiet was-enabled $unit
deb-systemd-helper enable $unit
systemctl --system daemon-reload
deb-systemd-invoke start $unit
-- upgrade
deb-systemd-helper unmask $unit
deb-systemd-helper --quiet was-enabled $unit
deb-systemd-helper enable $unit
systemctl --system daemon-reload
deb-systemd-invoke restart $unit
-- remove
deb-systemd-invoke stop $unit
systemctl --system daemon-reload
deb-systemd-helper mask $unit
-- purge
systemctl --system daemon-reload
deb-systemd-helper purge $unit
deb-systemd-helper unmask $unit
systemctl --system daemon-reload
deb-systemd-helper purge $unit
deb-systemd-helper unmask $unit
-- no systemd
deb-systemd-helper unmask $unit
deb-systemd-helper --quiet was-enabled $unit
deb-systemd-helper enable $unit
deb-systemd-helper mask $unit
deb-systemd-helper purge $unit
deb-systemd-helper unmask $unit"
echo "ok"
