#!/usr/bin/env bash
# One check of the install rules or the Debian package, named by $1; see
# CMakeLists.txt beside this file for the environment it is given. Each check
# installs into a scratch folder of its own and removes it on the way out.
# Exit status 77 is a skip, with the reason printed.
set -euo pipefail
check=$1
prefix=/usr/local

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || skip "$1 is not installed${2:+ ($2)}"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/marovane-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root

install_tree() {
  DESTDIR=$root cmake --install "$BUILD_DIR" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; fail "cmake --install failed"; }
  tree=$root$prefix
}

# The programs run with a home, data and temporary folder of the scratch
# folder's, from a working folder outside the build tree.
run_isolated() {
  mkdir -p "$scratch/home" "$scratch/tmp"
  (cd "$scratch" && HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config \
    XDG_DATA_HOME=$scratch/home/.local/share TMPDIR=$scratch/tmp "$@")
}

case $check in
files)
  [ "$COMPLETE" = 1 ] || skip "this build lacks help2man, rsvg-convert or the libretro core, so not every file is made"
  install_tree
  (cd "$tree" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/got"
  LC_ALL=C sort "$EXPECTED" >"$scratch/want"
  diff -u "$scratch/want" "$scratch/got" || fail "the installed files are not the expected set"
  ;;
desktop)
  need desktop-file-validate desktop-file-utils
  install_tree
  desktop-file-validate "$tree/share/applications/$APP_ID.desktop" || fail "desktop-file-validate"
  ;;
appstream)
  need appstreamcli appstream
  install_tree
  metainfo=$tree/share/metainfo/$APP_ID.metainfo.xml
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
  # The newest release noted is the one being built.
  grep -q "<release version=\"$VERSION\"" "$metainfo" ||
    fail "the metainfo has no release notes for version $VERSION"
  ;;
mime)
  need xmllint libxml2-utils
  install_tree
  mime=$tree/share/mime/packages/$APP_ID.xml
  xmllint --noout "$mime" || fail "xmllint"
  # The type the desktop entry offers to open is the one defined for *.pce.
  type=$(sed -n 's/^MimeType=\([^;]*\);$/\1/p' "$tree/share/applications/$APP_ID.desktop")
  [ -n "$type" ] || fail "the desktop entry has no MimeType"
  xmllint --xpath "//*[local-name()='mime-type'][@type='$type']/*[local-name()='glob']/@pattern" "$mime" |
    grep -q '"\*\.pce"' || fail "$type is not defined for *.pce in $mime"
  ;;
manual)
  need man man-db
  [ "$COMPLETE" = 1 ] || skip "this build lacks help2man or another packaging tool"
  install_tree
  page=$tree/share/man/man6/marovane.6.gz
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/warnings" >/dev/null
  [ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings"; fail "man reports warnings"; }
  # Every option --help lists is on the page.
  zcat "$page" | sed 's/\\-/-/g' >"$scratch/page"
  options=$("$tree/bin/marovane" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
  [ -n "$options" ] || fail "--help lists no option"
  for o in $options; do
    grep -q -- "$o" "$scratch/page" || fail "the manual page lacks $o"
  done
  ;;
headless)
  [ -f "$CARD" ] || skip "no demo card ($CARD): the cc65 toolchain is missing"
  install_tree
  run_isolated "$tree/bin/marovane" --version >"$scratch/version"
  [ "$(cat "$scratch/version")" = "marovane $VERSION" ] || fail "--version printed: $(cat "$scratch/version")"
  cp "$CARD" "$scratch/card.pce"
  run_isolated "$tree/bin/marovane" --headless "$scratch/card.pce" --frames 60 \
    --screenshot "$scratch/shot.png" || fail "the installed program's headless run"
  [ -s "$scratch/shot.png" ] || fail "no screenshot"
  [ -z "$(ls -A "$scratch/tmp")" ] || fail "the run left files in its temporary folder"
  ;;
retroarch)
  need retroarch
  [ -f "$CARD" ] || skip "no demo card ($CARD): the cc65 toolchain is missing"
  install_tree
  core=$(find "$tree/lib" -name marovane_libretro.so)
  [ -n "$core" ] || skip "this build has no libretro core"
  # Headless drivers, our folders only, and the installed info file.
  mkdir -p "$scratch/ra"/{saves,states,shots,system}
  cat >"$scratch/ra/retroarch.cfg" <<EOF
video_driver = "null"
audio_driver = "null"
input_driver = "null"
joypad_driver = "null"
menu_driver = "null"
video_gpu_screenshot = "false"
config_save_on_exit = "false"
savestate_directory = "$scratch/ra/states"
savefile_directory = "$scratch/ra/saves"
screenshot_directory = "$scratch/ra/shots"
system_directory = "$scratch/ra/system"
libretro_info_path = "$tree/share/libretro/info"
EOF
  cp "$CARD" "$scratch/card.pce"
  preload=()
  # A sanitized core needs its runtime loaded first; the front end's own
  # leaks are not ours to report.
  [ -n "$ASAN_RUNTIME" ] && preload=(env "LD_PRELOAD=$ASAN_RUNTIME" ASAN_OPTIONS=detect_leaks=0)
  run_isolated timeout 120 "${preload[@]}" retroarch --config="$scratch/ra/retroarch.cfg" -L "$core" \
    "$scratch/card.pce" --max-frames=60 --max-frames-ss --max-frames-ss-path="$scratch/ra/shot.png" \
    >"$scratch/ra.log" 2>&1 || { tail -20 "$scratch/ra.log"; fail "RetroArch on the installed core"; }
  [ -s "$scratch/ra/shot.png" ] || { tail -20 "$scratch/ra.log"; fail "RetroArch wrote no screenshot"; }
  [ -s "$scratch/ra/saves/card.srm" ] || fail "RetroArch kept no saved games for the card"
  ;;
package)
  [ "$SANITIZED" = 1 ] && skip "a sanitizer build is not packaged; the normal build checks the package"
  [ "$COMPLETE" = 1 ] || skip "this build lacks help2man, rsvg-convert or the libretro core"
  need dpkg-deb dpkg
  need dpkg-shlibdeps dpkg-dev
  # The packaging tools' own scratch files go with ours.
  mkdir -p "$scratch/tmp"
  export TMPDIR=$scratch/tmp
  cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$scratch/deb" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
  deb=$(ls "$scratch"/deb/marovane_"$VERSION"_*.deb)
  # The package holds the installed set under /usr, with Debian's copyright
  # and changelog in place of the LICENSE file, and nothing else.
  dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort >"$scratch/got"
  { grep -v '^share/doc/marovane/LICENSE$' "$EXPECTED"
    echo share/doc/marovane/copyright
    echo share/doc/marovane/changelog.gz; } | LC_ALL=C sort >"$scratch/want"
  diff -u "$scratch/want" "$scratch/got" || fail "the package's files are not the expected set"
  depends=$(dpkg-deb --field "$deb" Depends)
  for lib in libc6 libstdc++6 libpng16-16 libsndfile1 libzstd1; do
    [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] ||
      fail "Depends lacks $lib: $depends"
  done
  if command -v lintian >/dev/null; then
    # Errors and warnings fail; the informational tags are explained in
    # the README's Install section.
    status=0
    lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1 || status=$?
    grep -v '^running with root' "$scratch/lintian" || true
    [ "$status" = 0 ] || fail "lintian"
  else
    echo "lintian is not installed: the package is not linted"
  fi
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo "passed: $check"
