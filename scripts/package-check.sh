#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it and the desktop files: lintian, then
# the package unpacked into a temporary folder, where its programs are run and its files looked
# for. Nothing is installed on this machine, so an operator's own installed package is never
# touched. Under CI (CI=true), on a machine without the package, it is also installed, run from
# the installed paths and removed again (that needs root or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

desktop-file-validate data/desktop/org.harbourline.Harbourline.desktop
# The metainfo as the build made it, with the project's version in its release.
appstreamcli validate --no-net "$build/org.harbourline.Harbourline.metainfo.xml" >/dev/null

rm -f "$build"/harbourline_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/harbourline_*.deb)
echo "Package: $deb"
lintian --fail-on error --suppress-tags binary-without-manpage "$deb"

# The programs run and the files are there, from a given root ("" for the installed paths).
check_tree() {
  local root=$1
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/harbourline" --version &&
    "$root/usr/bin/harbourline-tool" --help >/dev/null &&
    "$root/usr/bin/harbourline-sim" --help >/dev/null &&
    test -f "$root/usr/share/applications/org.harbourline.Harbourline.desktop" &&
    test -f "$root/usr/share/icons/hicolor/48x48/apps/org.harbourline.Harbourline.png" &&
    test -f "$root/usr/share/man/man1/harbourline.1.gz" &&
    test -f "$root/usr/share/metainfo/org.harbourline.Harbourline.metainfo.xml"
}

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
if ! check_tree "$unpacked"; then
  echo "The unpacked package is incomplete or does not run" >&2
  exit 1
fi
echo "Package unpacked and its programs ran"

[ "${CI:-}" = "true" ] || exit 0
if dpkg-query -W -f='${Status}' harbourline 2>/dev/null | grep -q 'ok installed'; then
  echo "A harbourline package is installed here already: it is left alone, not reinstalled"
  exit 0
fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get install -y -o DPkg::Lock::Timeout=600 --no-install-recommends "./$deb" >/dev/null
status=0
check_tree "" || status=1
"${sudo_cmd[@]}" apt-get remove -y -o DPkg::Lock::Timeout=600 harbourline >/dev/null
if [ "$status" -ne 0 ]; then
  echo "The installed package does not run" >&2
  exit 1
fi
echo "Package installed, ran and was removed"
