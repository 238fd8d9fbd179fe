#!/usr/bin/env bash
# Runs the README's two commands on a fresh Debian root of the given release, as a new machine
# would: a check by hand before a release, not part of the test command.
#
#   scripts/debian-root-check.sh bookworm|trixie
#
# Makes the root with debootstrap (minbase, plus git and ca-certificates) from the mirror this
# machine's apt uses, clones the current commit into it (uncommitted changes stay behind), then
# inside it, as root, runs scripts/build-and-install.sh and scripts/run-tests.sh, timing each
# (wall clock and CPU). Everything either command needs, JUCE and the packages, is fetched afresh
# inside the root. Needs root. The roots, their logs and debootstrap's downloads go under
# $CINDERHAUL_ROOTS (default /var/tmp/cinderhaul-roots); the last root of a release stays there to
# look into and is replaced by the next run.
set -euo pipefail

release="${1:-}"
case "$release" in
  bookworm|trixie) ;;
  *) echo "usage: $0 bookworm|trixie" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "debootstrap and chroot need root" >&2; exit 1; }

repo="$(cd "$(dirname "$0")/.." && pwd)"
commit="$(git -C "$repo" rev-parse HEAD)"
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes are not checked; the root gets commit $commit" >&2
fi

roots="${CINDERHAUL_ROOTS:-/var/tmp/cinderhaul-roots}"
target="$roots/$release"
logs="$roots/$release-logs"
mkdir -p "$roots/debootstrap-cache/$release"

missing=()
command -v debootstrap >/dev/null || missing+=(debootstrap)
[ -x /usr/bin/time ] || missing+=(time)
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
fi

# The mounts the tests need inside: processes, devices with a terminal, shared memory of the root's
# own (X servers and Ardour use it) and sysfs. Bound as slaves, so nothing mounted under the root
# reaches the host's own folders.
mounted=()
mount_in() {
  local where="$target/$1"; shift
  mkdir -p "$where"
  mount "$@" "$where"
  mounted=("$where" "${mounted[@]}")
}
unmount_all() {
  local where
  for where in "${mounted[@]}"; do
    umount "$where" 2>/dev/null || umount -l "$where" || echo "could not unmount $where" >&2
  done
  mounted=()
}
trap unmount_all EXIT
trap 'exit 130' INT TERM

mounts_under() { awk -v root="$target/" 'index($2 "/", root) == 1 { print $2 }' /proc/mounts; }

if [ -n "$(mounts_under)" ]; then
  echo "something is still mounted under $target (an earlier run?): $(mounts_under | tr '\n' ' ')" >&2
  exit 1
fi
rm -rf "$target" "$logs"
mkdir -p "$logs"

mirror="$(bash "$repo/scripts/debian-mirror.sh")"
echo "== $release root in $target, commit $commit"
debootstrap --variant=minbase --include=git,ca-certificates --cache-dir="$roots/debootstrap-cache/$release" \
  "$release" "$target" "$mirror" >"$logs/debootstrap.log" 2>&1 \
  || { tail -20 "$logs/debootstrap.log" >&2; exit 1; }
cp /etc/resolv.conf "$target/etc/resolv.conf"

git clone -q --no-local "$repo" "$target/root/cinderhaul"
git -C "$target/root/cinderhaul" cat-file -e "$commit^{commit}" 2>/dev/null || git -C "$target/root/cinderhaul" fetch -q origin "$commit"
git -C "$target/root/cinderhaul" checkout -q --detach "$commit"

mount_in proc -t proc proc
mount_in sys -t sysfs sysfs
mount_in dev --bind /dev
mount --make-rslave "$target/dev"
mount_in dev/pts --bind /dev/pts
mount_in dev/shm -t tmpfs -o mode=1777,nosuid,nodev tmpfs
chmod 1777 "$target/tmp"

run_inside() {
  # A login's plain environment: nothing of the caller's (its PATH, display or caches) leaks in.
  local name="$1" command="$2"
  echo "== $name: $command (log: $logs/$name.log)"
  local status=0
  /usr/bin/time -v -o "$logs/$name.time" \
    chroot "$target" /usr/bin/env -i HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd /root/cinderhaul && $command" >"$logs/$name.log" 2>&1 || status=$?
  local wall user system
  wall="$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$logs/$name.time")"
  user="$(awk -F': ' '/User time/ { print $2 }' "$logs/$name.time")"
  system="$(awk -F': ' '/System time/ { print $2 }' "$logs/$name.time")"
  echo "   exit $status, wall $wall, CPU ${user} s user + ${system} s system" | tee -a "$logs/summary.txt"
  if [ "$status" -ne 0 ]; then
    tail -40 "$logs/$name.log" >&2
    return "$status"
  fi
}

echo "$release, commit $commit, $(nproc) cores" >"$logs/summary.txt"
run_inside install scripts/build-and-install.sh
run_inside tests scripts/run-tests.sh
echo "== both commands passed on $release; the root stays in $target, the logs in $logs"
