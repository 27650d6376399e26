#!/usr/bin/env bash
# Cross build for 64-bit Arm Linux (cmake/aarch64-linux-gnu.cmake), with the
# unit and end-to-end tests run under qemu-user: installs what is missing,
# then configures, builds and runs ctest in build-aarch64/.
#
#   .ci/cross-aarch64.sh
#
# The cases that cap the address space (qemu needs more of it than the cap
# leaves), the install check and the real-data tests are disabled in such a
# build; ctest lists them as not run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=build-aarch64

# The one list of the target's libraries, installed as Debian multiarch
# packages (":arm64"). libstdc++6 and the C library it pulls in are what the
# test programs load under qemu. libisal-dev, libzstd-dev, liblzma-dev and
# libbz2-dev are for the readers still to come.
host_packages=(g++-aarch64-linux-gnu qemu-user)
target_packages=(zlib1g-dev libstdc++6 libgtest-dev libisal-dev libzstd-dev liblzma-dev libbz2-dev)

installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]
}
missing=()
for p in "${host_packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${target_packages[@]}"; do installed "$p:arm64" || missing+=("$p:arm64"); done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "== installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

cmake -S . -B "$build" --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release -DKALMOT_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs"
