# Shell functions, for scripts/test to source, that run Windows ARM64 programs on this x86-64
# machine under Debian 12's own ARM64 wine: an ARM64 root file system holding wine, unpacked once
# into a cache folder outside the checkout, whose programs the kernel hands to qemu-aarch64-static
# (binfmt_misc, registered under a name of this run's own). Each command runs in a private mount
# namespace in which that root sees this machine's /tmp (and $TMPDIR) and the checkout at their
# own paths, so the program, and the scratch folders the end-to-end suite makes with Python's
# tempfile on the host, are where the host's Python left them; no mount outlives the command.
# Only the Windows program runs inside the root; Python runs outside it.
#
# Runs side by side keep apart: each has its own registration, its own copy of the root's wine
# prefix (in its own folder, which the root sees at the same path) and so its own wine server,
# and holds a shared lock on its root, which no other run removes while it is held.
#
#   arm64_wine_setup            installs what it needs, unpacks the root with its wine prefix if
#                               the cache lacks it, registers the emulator and starts a persistent
#                               wine server; returns 0 when ready, 77 (the skip status, with the
#                               reason) where this machine cannot run it, 2 when something failed
#   arm64_wine_run COMMAND...   COMMAND (a host program) in the namespace; there
#                               "$ARM64_WINE_LAUNCHER" PROGRAM.exe ARGUMENT... runs a Windows
#                               program under the ARM64 wine, from the current folder
#   arm64_wine_cleanup          undoes whatever part of the setup ran (for the caller's EXIT trap)

# What the root holds: wine itself, a shell for the launcher, and libc-bin for the C.UTF-8 locale,
# without which wine turns non-ASCII arguments into question marks.
ARM64_WINE_SUITE=bookworm
ARM64_WINE_MIRROR=http://deb.debian.org/debian
ARM64_WINE_PACKAGES=wine64,libwine,dash,libc-bin
# This run's registration: the prefix and the process of the script that sourced this file.
ARM64_WINE_BINFMT_PREFIX=tamso-sha256-aarch64-
ARM64_WINE_BINFMT=$ARM64_WINE_BINFMT_PREFIX$$
ARM64_WINE_ROOT=
ARM64_WINE_PREFIX=       # this run's copy of the root's prefix, once setup has made it
ARM64_WINE_LAUNCHER=
arm64_wine_checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
arm64_wine_state=        # this run's folder: the scripts that enter the root, the cpuinfo, the
                         # wine prefix
arm64_wine_root_lock=    # the descriptor of this run's shared lock on its root
arm64_wine_registered=   # set when setup registered the emulator
arm64_wine_server=       # set when setup started the wine server
source "$arm64_wine_checkout/tests/checks.sh"

arm64_wine__skip() {
  skip "ARM64 wine: $*"
}

# arm64_wine_root_folder CACHE: where the root of this package list lives in CACHE.
arm64_wine_root_folder() {
  local key
  key=$(printf '%s\n' "$ARM64_WINE_SUITE" "$ARM64_WINE_PACKAGES" | sha256sum | cut -c1-16)
  echo "$1/arm64-wine-root-$key"
}

arm64_wine__lock_file() { [ -e "$1" ] || : >"$1"; }

arm64_wine__fail() {
  echo "ARM64 wine: failed: $*" >&2
  return 2
}

# arm64_wine__in_root ROOT COMMAND...: COMMAND in a private mount namespace in which ROOT sees
# /dev, /proc, /sys, /tmp, $TMPDIR and the checkout at their own paths, and the emulated
# processor's /proc/cpuinfo where setup has written one.
arm64_wine__in_root() {
  local root=$1
  shift
  local folders=(/tmp "$arm64_wine_checkout") cpuinfo=
  if [ -n "${TMPDIR:-}" ] && [ -d "$TMPDIR" ]; then
    folders+=("$(cd "$TMPDIR" && pwd -P)")
  fi
  [ -z "$arm64_wine_state" ] || [ ! -f "$arm64_wine_state/cpuinfo" ] ||
    cpuinfo=$arm64_wine_state/cpuinfo
  ARM64_WINE_PREFIX=$ARM64_WINE_PREFIX unshare --mount --propagation private -- bash -c '
    set -e
    root=$1 cpuinfo=$2 count=$3
    shift 3
    for folder in /dev /proc /sys "${@:1:count}"; do
      mkdir -p "$root$folder"
      mount --rbind "$folder" "$root$folder"
    done
    [ -z "$cpuinfo" ] || mount --bind "$cpuinfo" "$root/proc/cpuinfo"
    shift "$count"
    exec "$@"' arm64-wine "$root" "$cpuinfo" "${#folders[@]}" "${folders[@]}" "$@"
}

# arm64_wine__cpuinfo ROOT: a /proc/cpuinfo for the emulated processor, its features named from
# the AT_HWCAP bits that qemu gives an ARM64 program, as Linux names them. The emulator passes
# the x86-64 host's own file through, which names no ARM feature, and wine finds the processor's
# features there alone (IsProcessorFeaturePresent): without this the program would never take
# its SHA-2 engine under this wine.
arm64_wine__cpuinfo() {
  local hwcap names=(fp asimd evtstrm aes pmull sha1 sha2 crc32 atomics fphp asimdhp cpuid
    asimdrdm jscvt fcma lrcpc dcpop sha3 sm3 sm4 asimddp sha512 sve asimdfhm dit uscat ilrcpc
    flagm ssbs sb paca pacg) features=() bit processor
  # The last report is the ARM64 shell's (chroot itself, an x86-64 program, reports first).
  hwcap=$(LD_SHOW_AUXV=1 chroot "$1" /bin/sh -c : | sed -n 's/^AT_HWCAP: *\(0x\)\{0,1\}//p' |
    tail -n 1) && [[ $hwcap =~ ^[0-9a-f]+$ ]] || return 1
  for bit in "${!names[@]}"; do
    (( (0x$hwcap >> bit) & 1 )) && features+=("${names[bit]}")
  done
  for ((processor = 0; processor < $(nproc); processor++)); do
    printf 'processor\t: %d\nFeatures\t: %s\nCPU architecture: 8\n\n' "$processor" "${features[*]}"
  done
}

# The root, with a wine prefix made in it, unpacked into a temporary name and renamed when whole,
# so that an interrupted run leaves nothing a later run would take for a root.
arm64_wine__unpack() {
  local root=$1 partial=$1.partial started=$SECONDS
  rm -rf "$partial"
  echo "ARM64 wine: unpacking $ARM64_WINE_PACKAGES ($ARM64_WINE_SUITE, arm64) into $root"
  mmdebstrap --quiet --variant=extract --architectures=arm64 --include="$ARM64_WINE_PACKAGES" \
    "$ARM64_WINE_SUITE" "$partial" "$ARM64_WINE_MIRROR" </dev/null ||
    { rm -rf "$partial"; arm64_wine__fail "mmdebstrap could not unpack the root"; return; }
  echo "ARM64 wine: root unpacked in $((SECONDS - started)) s ($(du -sh "$partial" | cut -f1))"
  started=$SECONDS
  # The prefix first, then a server for it, then wineboot; the server ends a few seconds after
  # wineboot's processes, saving the registry, and --wait waits for that.
  local in_root=$arm64_wine_state/in-root
  mkdir -p "$partial/wineprefix"
  if ! without_descriptors arm64_wine__in_root "$partial" bash -c '
      "$1" "$2" /usr/lib/wine/wineserver64 --persistent=3 &&
      "$1" "$2" /usr/lib/wine/wine64 wineboot --init &&
      "$1" "$2" /usr/lib/wine/wineserver64 --wait' bash "$in_root" "$partial" \
      </dev/null >"$partial.log" 2>&1; then
    cat "$partial.log" >&2
    rm -rf "$partial" "$partial.log"
    arm64_wine__fail "could not make the wine prefix in the ARM64 root"
    return
  fi
  echo "ARM64 wine: prefix made in $((SECONDS - started)) s"
  rm -f "$partial.log"
  mv -T "$partial" "$root"
}

arm64_wine_setup() {
  [ "$(id -u)" -eq 0 ] || { arm64_wine__skip "needs root (binfmt_misc, mounts, chroot)"; return; }
  unshare --mount --propagation private true 2>/dev/null ||
    { arm64_wine__skip "cannot make a mount namespace here (unshare --mount fails)"; return; }
  local started=$SECONDS binfmt=/proc/sys/fs/binfmt_misc
  "$arm64_wine_checkout/scripts/install-packages" mmdebstrap qemu-user-static ||
    { arm64_wine__fail "could not install mmdebstrap and qemu-user-static"; return; }

  # Mounted where it is not, and left mounted: unmounting binfmt_misc drops every registration,
  # another run's too.
  if ! mountpoint -q "$binfmt"; then
    mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null ||
      { arm64_wine__skip "cannot mount binfmt_misc on $binfmt"; return; }
  fi
  [ -w "$binfmt/register" ] || { arm64_wine__skip "$binfmt/register is not writable"; return; }
  # Registrations left by runs that were killed before their cleanup (their process is gone).
  local entry
  for entry in "$binfmt/$ARM64_WINE_BINFMT_PREFIX"*; do
    [ -e "$entry" ] && ! kill -0 "${entry##*-}" 2>/dev/null || continue
    echo -1 >"$entry" 2>/dev/null || [ ! -e "$entry" ] ||
      { arm64_wine__fail "cannot remove the stale registration $entry"; return; }
  done
  # An ARM64 ELF executable (the header's class, data, version, type and machine); F opens the
  # emulator now, so it runs inside the root, which does not hold it.
  local magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
  local mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":$ARM64_WINE_BINFMT:M::$magic:$mask:/usr/bin/qemu-aarch64-static:F" \
    >"$binfmt/register" 2>/dev/null ||
    { arm64_wine__fail "cannot register the emulator with binfmt_misc"; return; }
  arm64_wine_registered=1

  # This run's folder: the scripts that enter the root.
  arm64_wine_state=$(mktemp -d "${TMPDIR:-/tmp}/tamso-sha256-arm64-wine.XXXXXX") ||
    { arm64_wine__fail "cannot make a temporary folder"; return; }
  cat >"$arm64_wine_state/in-root" <<'SCRIPT'
#!/bin/sh
# in-root ROOT PROGRAM ARGUMENT...: PROGRAM of the ARM64 root, chrooted there, from this folder
# (which the root must see at the same path), with the locale wine needs and the prefix
# ARM64_WINE_PREFIX (a path the root sees; /wineprefix, the root's own, where it is unset).
root=$1
shift
exec chroot "$root" /bin/sh -c 'cd "$0" || exit 125
  export LANG=C.UTF-8 WINEPREFIX="$1" WINESERVER=/usr/lib/wine/wineserver64
  shift
  exec "$@"' "$PWD" "${ARM64_WINE_PREFIX:-/wineprefix}" "$@"
SCRIPT
  chmod +x "$arm64_wine_state/in-root"

  # One root per package list (change the list, or add to it, when the root or its prefix must
  # be made afresh); the roots of other lists go once no run uses them.
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/tamso-sha256 lock other other_lock root status=0
  root=$(arm64_wine_root_folder "$cache")
  mkdir -p "$cache" || { arm64_wine__fail "cannot make $cache"; return; }
  # One run at a time unpacks or removes roots (another run on this machine may be at it). A run
  # takes its shared lock on its root under this lock and holds it to its end; a root whose lock
  # another can take at once, exclusively, is in no run's use. (Locks are files opened to read.)
  # Every way out below closes the machine-wide lock first: a descriptor left open would hold it
  # to this run's end, and its children would inherit it.
  arm64_wine__lock_file "$cache/arm64-wine.lock" && exec {lock}<"$cache/arm64-wine.lock" ||
    { arm64_wine__fail "cannot open $cache/arm64-wine.lock"; return; }
  flock "$lock" ||
    { exec {lock}>&-; arm64_wine__fail "cannot lock $cache/arm64-wine.lock"; return; }
  arm64_wine__lock_file "$root.lock" && exec {arm64_wine_root_lock}<"$root.lock" &&
    flock --shared "$arm64_wine_root_lock" ||
    { exec {lock}>&-; arm64_wine__fail "cannot lock $root.lock"; return; }
  for other in "$cache"/arm64-wine-root-*; do
    [[ $other != "$root"* && $other != *.lock ]] || continue
    arm64_wine__lock_file "${other%.partial}.lock" &&
      exec {other_lock}<"${other%.partial}.lock" || continue
    ! flock --nonblock "$other_lock" || rm -rf "$other" "${other%.partial}.lock"
    exec {other_lock}>&-
  done
  [ -d "$root" ] || arm64_wine__unpack "$root" || status=$?
  exec {lock}>&-
  [ "$status" -eq 0 ] || return "$status"
  ARM64_WINE_ROOT=$root
  # This run's own prefix, a copy of the root's: its own server, which no other run's cleanup ends.
  cp -a "$root/wineprefix" "$arm64_wine_state/wineprefix" ||
    { arm64_wine__fail "cannot copy the root's wine prefix"; return; }
  ARM64_WINE_PREFIX=$arm64_wine_state/wineprefix
  arm64_wine__cpuinfo "$root" >"$arm64_wine_state/cpuinfo" ||
    { arm64_wine__fail "cannot read the emulated processor's features"; return; }
  ARM64_WINE_LAUNCHER=$arm64_wine_state/wine
  printf '#!/bin/sh\nARM64_WINE_PREFIX="%s" exec "%s" "%s" /usr/lib/wine/wine64 "$@"\n' \
    "$ARM64_WINE_PREFIX" "$arm64_wine_state/in-root" "$root" >"$ARM64_WINE_LAUNCHER"
  chmod +x "$ARM64_WINE_LAUNCHER"

  # One server for the whole run (it lives in a mount namespace of its own, which ends with it);
  # its service processes start here, away from the tests' output pipes, and hold none of the
  # run's descriptors (its locks among them).
  local log=$arm64_wine_state/server.log
  arm64_wine_server=1
  if ! without_descriptors arm64_wine__in_root "$root" bash -c '
      "$1" "$2" /usr/lib/wine/wineserver64 --persistent &&
      "$1" "$2" /usr/lib/wine/wine64 wineboot --init' bash "$arm64_wine_state/in-root" "$root" \
      </dev/null >"$log" 2>&1; then
    cat "$log" >&2
    arm64_wine__fail "could not start the ARM64 wine server"
    return
  fi
  echo "ARM64 wine: ready in $((SECONDS - started)) s"
}

arm64_wine_run() {
  [ -n "$ARM64_WINE_ROOT" ] || { arm64_wine__fail "arm64_wine_setup has not run"; return; }
  arm64_wine__in_root "$ARM64_WINE_ROOT" "$@"
}

arm64_wine_cleanup() {
  local binfmt=/proc/sys/fs/binfmt_misc
  if [ -n "$arm64_wine_server" ]; then
    # This run's server alone: it serves this run's prefix.
    arm64_wine__in_root "$ARM64_WINE_ROOT" timeout 60 bash -c '
      "$1" "$2" /usr/lib/wine/wineserver64 --kill; "$1" "$2" /usr/lib/wine/wineserver64 --wait' \
      bash "$arm64_wine_state/in-root" "$ARM64_WINE_ROOT" </dev/null >/dev/null 2>&1 || true
    arm64_wine_server=
  fi
  if [ -n "$arm64_wine_registered" ]; then
    [ ! -e "$binfmt/$ARM64_WINE_BINFMT" ] || echo -1 >"$binfmt/$ARM64_WINE_BINFMT" || true
    arm64_wine_registered=
  fi
  if [ -n "$arm64_wine_state" ]; then
    rm -rf "$arm64_wine_state"
    arm64_wine_state=
  fi
  if [ -n "$arm64_wine_root_lock" ]; then
    exec {arm64_wine_root_lock}>&-
    arm64_wine_root_lock=
  fi
  ARM64_WINE_ROOT=
  ARM64_WINE_PREFIX=
  ARM64_WINE_LAUNCHER=
}
