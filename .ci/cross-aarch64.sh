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
# test programs load under qemu.
host_packages=(g++-aarch64-linux-gnu qemu-user)
target_packages=(zlib1g-dev libstdc++6 libgtest-dev libzstd-dev liblzma-dev libbz2-dev)
# ISA-L's packages are not multiarch: the arm64 ones would replace the
# build machine's own. They are unpacked into the build folder instead, and
# the programs find the library there through their run path.
unpacked_packages=(libisal2 libisal-dev)

installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]
}
missing=()
for p in "${host_packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${target_packages[@]}"; do installed "$p:arm64" || missing+=("$p:arm64"); done
if [[ ${#missing[@]} -gt 0 ]]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  scripts/install-deps --packages "${missing[@]}"
fi

root=$PWD/$build/unpacked
libdir=$root/usr/lib/aarch64-linux-gnu
if [[ ! -f $libdir/libisal.so ]]; then
  mkdir -p "$build/debs" "$root"
  (cd "$build/debs" && apt-get download "${unpacked_packages[@]/%/:arm64}")
  for deb in "$build"/debs/*.deb; do dpkg -x "$deb" "$root"; done
fi
# pkg-config finds the unpacked library first, and the others among the
# target's own (the build machine's would name its libraries by path).
mkdir -p "$build/pkgconfig"
cat >"$build/pkgconfig/libisal.pc" <<PC
libdir=$libdir
includedir=$root/usr/include

Name: libisal
Description: ISA-L, unpacked for the cross build
Version: 2
Libs: -L\${libdir} -lisal -Wl,-rpath,\${libdir}
Cflags: -I\${includedir}
PC
export PKG_CONFIG_PATH=$PWD/$build/pkgconfig
export PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig

cmake -S . -B "$build" --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release -DKALMOT_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs"
