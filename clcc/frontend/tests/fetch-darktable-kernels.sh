#!/bin/sh
# Puts the OpenCL kernels of Debian's darktable package into DEST/kernels, once: the package is fetched with
# apt-get (updating the package lists first when the package is not found) and unpacked with dpkg-deb.
set -eu
dest=$1
[ -f "$dest/kernels/common.h" ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get download -qq darktable 2>/dev/null); then
    if [ "$(id -u)" -eq 0 ]; then as_root=; else as_root=sudo; fi
    $as_root apt-get update -qq
    (cd "$work" && apt-get download -qq darktable 2>/dev/null)
fi
dpkg-deb -x "$work"/darktable_*.deb "$work/unpacked"
mkdir -p "$dest"
rm -rf "$dest/kernels"
cp -R "$work/unpacked/usr/share/darktable/kernels" "$dest/kernels"
