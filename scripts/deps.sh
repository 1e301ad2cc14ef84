# Sourced by scripts/run and scripts/test: makes sure the Debian packages
# they need are installed. As root it installs them; otherwise it prints the
# one apt-get line to run and stops.
#
# What building and playing needs (scripts/run: the program and its demo card).
marovane_run_packages=(
  build-essential cmake ninja-build pkg-config
  cc65
  libsdl2-dev libimgui-dev libpng-dev libsndfile1-dev libzstd-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
)
# What the tests need besides (scripts/test): GoogleTest, the sanitizers'
# and the fuzzers' compiler, a display and its tools, RetroArch for the
# libretro core, and the tools that check the install and the package.
marovane_test_packages=(
  libgtest-dev libgmock-dev
  cc65-doc ffmpeg
  clang libclang-rt-14-dev
  xvfb xdotool x11-apps x11-utils imagemagick
  retroarch-dev retroarch
  help2man librsvg2-bin dpkg-dev desktop-file-utils appstream libxml2-utils man-db lintian
)
marovane_packages=("${marovane_run_packages[@]}" "${marovane_test_packages[@]}")
# Installed without their recommended packages: RetroArch would bring
# cores and assets the tests neither need nor may use.
marovane_without_recommends=(retroarch)

# ensure_packages [PACKAGE...]: those named, or all of marovane_packages.
ensure_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${marovane_packages[@]}")
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local plain=() bare=() q
  for p in "${missing[@]}"; do
    for q in "${marovane_without_recommends[@]}"; do
      [ "$p" = "$q" ] && { bare+=("$p"); continue 2; }
    done
    plain+=("$p")
  done
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || { echo "apt-get update failed" >&2; return 1; }
    if [ ${#plain[@]} -gt 0 ]; then
      apt-get install -y -qq "${plain[@]}" >/dev/null || {
        echo "apt-get could not install: ${plain[*]}" >&2; return 1; }
    fi
    if [ ${#bare[@]} -gt 0 ]; then
      apt-get install -y -qq --no-install-recommends "${bare[@]}" >/dev/null || {
        echo "apt-get could not install: ${bare[*]}" >&2; return 1; }
    fi
  else
    echo "Missing Debian packages. Run as root:" >&2
    [ ${#plain[@]} -gt 0 ] && echo "  apt-get install -y ${plain[*]}" >&2
    [ ${#bare[@]} -gt 0 ] && echo "  apt-get install -y --no-install-recommends ${bare[*]}" >&2
    return 1
  fi
}
