#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks it and the desktop files, installs it,
# runs the installed programs and removes it. Needs root (or sudo) for the install.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

desktop-file-validate data/desktop/org.harbourline.Harbourline.desktop
appstreamcli validate --no-net data/desktop/org.harbourline.Harbourline.metainfo.xml >/dev/null

rm -f "$build"/harbourline_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/harbourline_*.deb)
echo "Package: $deb"
lintian --fail-on error --suppress-tags binary-without-manpage "$deb"

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get install -y -o DPkg::Lock::Timeout=600 --no-install-recommends "./$deb" >/dev/null
status=0
{
  /usr/bin/harbourline --version &&
    /usr/bin/harbourline-tool --help >/dev/null &&
    /usr/bin/harbourline-sim --help >/dev/null &&
    test -f /usr/share/applications/org.harbourline.Harbourline.desktop &&
    test -f /usr/share/icons/hicolor/48x48/apps/org.harbourline.Harbourline.png &&
    test -f /usr/share/man/man1/harbourline.1.gz
} || status=1
"${sudo_cmd[@]}" apt-get remove -y -o DPkg::Lock::Timeout=600 harbourline >/dev/null
if [ "$status" -ne 0 ]; then
  echo "The installed package does not run" >&2
  exit 1
fi
echo "Package installed, ran and was removed"
