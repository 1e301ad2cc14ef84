# Sourced by scripts/run and scripts/test: makes sure the Debian packages the
# build and the tests need are installed. As root it installs them; otherwise
# it prints the one apt-get line to run and stops.
marovane_packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  cc65 cc65-doc
  libsdl2-dev libimgui-dev libpng-dev libsndfile1-dev libzstd-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-apps x11-utils imagemagick
)

ensure_packages() {
  local missing=()
  local p
  for p in "${marovane_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null || {
      echo "apt-get could not install: ${missing[*]}" >&2; return 1; }
  else
    echo "Missing Debian packages. Run as root:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}
