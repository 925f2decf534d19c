# Sourced by run.sh and test.sh: installs the Debian packages the build needs,
# running `apt-get update` once, and only when something is missing.
corvane_packages=(
  g++ cmake ninja-build pkg-config git clang-format clang-tidy ccache
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-charts-dev qt6-pdf-dev qt6-svg-dev
  libqt6sql6-sqlite qt6-image-formats-plugins qt6-translations-l10n qcoro-qt6-dev libquazip1-qt6-dev libqrencode-dev
  qtkeychain-qt6-dev libssl-dev libbenchmark-dev libgl-dev libqt6opengl6-dev
  clang-16 libclang-rt-16-dev
  fonts-noto-core fonts-noto-mono fonts-noto-color-emoji fonts-material-design-icons-iconfont
  poppler-utils python3-pdfminer mupdf-tools
)

corvane_install_deps() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Compiles go through ccache, keyed on paths relative to the checkout, so a
# second clone on the same machine (CI after a session) reuses the objects.
corvane_use_ccache() {
  if command -v ccache >/dev/null 2>&1; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="$PWD"
    export CCACHE_NOHASHDIR=true
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,include_file_mtime,include_file_ctime}"
  fi
}
