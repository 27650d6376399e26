#!/usr/bin/env bash
# The README's two commands, exactly as written, on a fresh minimal Debian
# 12 machine: a bookworm root made by debootstrap (minbase) in
# build-debian/, given only the packages listed below, with a copy of the
# checkout and of ../shared beside it, entered with chroot. The example
# command runs first, so that its own set-up is all the build has; then
# the test command, with the whole ctest.
#
#   .ci/fresh-debian.sh EXAMPLE_COMMAND TEST_COMMAND
#
# Needs root and debootstrap. The packages come from the Debian mirror this
# machine's apt uses; everything is kept in build-debian/, which is removed
# when the commands have passed (and kept for a look when they have not).
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -eq 2 ]] || { echo "usage: .ci/fresh-debian.sh EXAMPLE_COMMAND TEST_COMMAND" >&2; exit 2; }
example_command=$1
test_command=$2
project=$PWD
work=$project/build-debian
root=$work/root
started=$SECONDS
step() { printf '== fresh Debian: %s (at %d s)\n' "$*" "$((SECONDS - started))"; }

# What the machine holds besides minbase: a compiler and the usual tools,
# and none of what install-deps is there to bring.
machine_packages=(cmake g++ make pkg-config zlib1g-dev libgtest-dev liblzma-dev libbz2-dev groff-base python3 git)

# The first "deb" source of bookworm in this machine's apt lists, one-line
# or deb822.
debian_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    awk '$1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
      if ($(i + 1) == "bookworm") { print $i; exit }
    }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk 'BEGIN { RS = "" }
    {
      split("", field); key = ""
      n = split($0, lines, "\n")
      for (j = 1; j <= n; j++) {
        l = lines[j]
        if (l ~ /^#/) continue
        if (l ~ /^[ \t]/ && key != "") { field[key] = field[key] " " l; continue }
        c = index(l, ":")
        if (c == 0) continue
        key = tolower(substr(l, 1, c - 1)); field[key] = substr(l, c + 1)
      }
      if (tolower(field["enabled"]) ~ /no/) next
      if ((" " field["types"] " ") !~ /[ \t]deb[ \t]/) next
      if ((" " field["suites"] " ") !~ /[ \t]bookworm[ \t]/) next
      split(field["uris"], uri, " ")
      print uri[1]; exit
    }' "$f"
  done
}

# The mounts inside the root, undone in reverse order whatever happens.
mounts=()
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
  done
  mounts=()
}
trap unmount_all EXIT
trap 'exit 130' INT TERM HUP
mount_in_root() {
  mount "$@"
  mounts+=("${*: -1}")
}
# Anything still mounted under the root, from an earlier run cut short; a
# root with a mount in it is never removed.
leftover_mounts() { awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r; }
remove_work() {
  local m
  for m in $(leftover_mounts); do umount "$m" || umount -l "$m"; done
  if [[ -n $(leftover_mounts) ]]; then
    echo "fresh Debian: still mounted under $root, not removed" >&2
    return 1
  fi
  rm -rf --one-file-system "$work"
}

mirror=$(debian_mirror | head -n 1)
[[ -n $mirror ]] || { echo "fresh Debian: no bookworm source in /etc/apt/sources.list*" >&2; exit 1; }
remove_work
mkdir -p "$work"

step "debootstrap --variant=minbase bookworm"
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" > "$work/debootstrap.log" 2>&1; then
  tail -n 30 "$work/debootstrap.log"
  exit 1
fi
# The machine's own ways to the mirror: name resolution, and apt's settings
# of proxies and of dates (a mirror that is a snapshot has old ones).
cp /etc/hosts "$root/etc/hosts"
[[ -f /etc/resolv.conf ]] && cp -L /etc/resolv.conf "$root/etc/resolv.conf"
apt-config dump Acquire::http::Proxy Acquire::https::Proxy Acquire::Check-Valid-Until Acquire::Check-Date \
  > "$root/etc/apt/apt.conf.d/90host-acquire"
# Packages that bring a service do not start it in the root.
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

mount_in_root -t proc proc "$root/proc"
mount_in_root -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
ln -sf pts/ptmx "$root/dev/ptmx"
mount_in_root -t tmpfs tmpfs "$root/dev/shm"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

step "apt-get install ${machine_packages[*]}"
if ! in_root DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${machine_packages[@]}" > "$work/machine.log" 2>&1; then
  tail -n 30 "$work/machine.log"
  exit 1
fi

step "copying the checkout and ../shared"
mkdir -p "$root/src/kalmot"
git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - | tar -xf - -C "$root/src/kalmot"
if [[ -d ../shared ]]; then
  cp -a ../shared "$root/src/shared"
fi

step "the example command"
echo "$example_command"
in_root /bin/bash -c "cd /src/kalmot && $example_command" > "$work/example.out"
expected_lines=$(wc -l < examples/cor6_6.out)
tail -n "$expected_lines" "$work/example.out" | cmp - examples/cor6_6.out
echo "example output as expected"

step "the test command"
echo "$test_command"
in_root /bin/bash -c "cd /src/kalmot && $test_command"

unmount_all
remove_work
echo "fresh Debian: the README's commands passed in $((SECONDS - started)) s"
