#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shared by the scripts that try the project in a clean Debian root (dist-test.sh, deb-test.sh):
# source it, then
#   debian_root_make SUITE CACHE_DIR ROOT   a fresh copy of a pristine `debootstrap --variant=minbase
#                                           SUITE` root, kept in CACHE_DIR/SUITE-base between runs
#   debian_root_mount ROOT                  /proc, /sys, /dev, /dev/pts and /dev/shm inside it
#   debian_root_remove ROOT                 unmounts and removes it
# ZT_DEB_MIRROR: the mirror for debootstrap (default: debootstrap's own).

debian_root_make() {
  local suite=$1 cache=$2 root=$3
  local base=$cache/$suite-base
  if [ ! -e "$base/.zt-complete" ]; then
    rm -rf -- "$base"
    mkdir -p "$cache"
    echo "debian-root: debootstrap --variant=minbase $suite $base"
    debootstrap --variant=minbase "$suite" "$base" ${ZT_DEB_MIRROR:+"$ZT_DEB_MIRROR"} >/dev/null ||
      { echo "debian-root: debootstrap $suite failed" >&2; return 1; }
    touch "$base/.zt-complete"
  fi
  mkdir -p "$root"
  cp -a "$base/." "$root/"
  rm -f "$root/.zt-complete"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

debian_root_mount() {
  local root=$1
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  mount -t tmpfs tmpfs "$root/dev/shm"
}

debian_root_remove() {
  local root=$1
  [ -d "$root" ] || return 0
  for m in dev/shm dev/pts dev sys proc; do
    umount -l "$root/$m" 2>/dev/null || true
  done
  rm -rf --one-file-system -- "$root"
}
