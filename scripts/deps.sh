#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those still missing.
# Sourced by ./test and ./run.
osk_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqscintilla2-qt6-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fis-gtm socat xvfb xauth libdtl-dev libqt6svg6 systemd appstream
  lintian man-db poppler-utils
  openssh-client openssh-server
)

osk_install_deps() {
  local missing=() p
  for p in "${osk_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null || return 1
}

osk_build() {
  local dir="$1"; shift
  local gen=()
  command -v ninja >/dev/null && gen=(-G Ninja)
  # A compiler cache, where one is installed, makes rebuilds in other trees cheap.
  command -v ccache >/dev/null && gen+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$OSK_ROOT" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" || return 1
  fi
  cmake --build "$dir" -j "$(nproc)" || return 1
}
