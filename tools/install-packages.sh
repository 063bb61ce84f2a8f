#!/bin/sh
# Installs the Debian packages the project needs (listed in .ci/packages), when any is missing: directly in
# a root shell, through sudo in a user's shell.
set -eu
cd "$(dirname "$0")/.."
packages=.ci/packages
if xargs -a "$packages" dpkg-query -W -f='${db:Status-Abbrev}\n' 2>/dev/null | grep -qv '^ii' ||
   ! xargs -a "$packages" dpkg-query -W >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then as_root=; else as_root=sudo; fi
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    xargs -a "$packages" $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends
fi
