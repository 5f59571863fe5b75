# Shared by the scripts: install what is missing, configure and build a tree.
# Sourced, not run. Works as root on a fresh Debian machine, or with sudo.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# Installs the Debian packages given that are not installed yet.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q </dev/null &&
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

BUILD_PACKAGES=(cmake make g++ pkg-config libtirpc-dev zlib1g-dev libisal-dev libcli11-dev
  nlohmann-json3-dev libcairo2-dev)
# The tests read the bigWig files back with libBigWig and check GFF3 with genometools.
TEST_PACKAGES=(libgtest-dev libgmock-dev python3 libbigwig-dev genometools)
PACKAGE_CHECK_PACKAGES=(dpkg-dev groff-base man-db python3)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# configure_build DIR [cmake options...] [--target TARGET...]: configures DIR, then builds the
# targets named (and what they need), or everything.
configure_build() {
  local dir=$1
  shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != --target ]; do
    options+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift && targets=(--target "$@")
  cmake -S "$ROOT" -B "$dir" "${options[@]}" >/dev/null &&
    cmake --build "$dir" -j "$JOBS" "${targets[@]}"
}
