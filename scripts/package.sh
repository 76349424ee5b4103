#!/usr/bin/env bash
# Builds the Debian package into out/: zarnok_<version>_<arch>.deb, its -dbgsym
# package, .buildinfo and .changes, then checks both packages with lintian (no
# error, no warning). Usage: scripts/package.sh
# The build tree is build-deb/, beside build/ and compiled with the same flags, so
# that ccache answers what the plain build compiled (see debian/rules); it stays
# between runs, and a second run compiles only what changed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cd "$here"

out="$here/out"
mkdir -p "$out"
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
rm -f "$out"/zarnok_"$version"_* "$out"/zarnok-dbgsym_"$version"_*
# Without the stamp dh would take the previous run's build as current.
rm -f debian/debhelper-build-stamp

start=$(date +%s)
ZARNOK_PACKAGE_DIR="$out" dpkg-buildpackage --build=binary --no-sign --no-pre-clean -J"$(nproc)" \
  --buildinfo-option=-u"$out" --buildinfo-file="$out/zarnok_${version}_${arch}.buildinfo" \
  --changes-option=-u"$out" --changes-file="$out/zarnok_${version}_${arch}.changes"
echo "package: built in $(($(date +%s) - start)) s"

package="$out/zarnok_${version}_${arch}.deb"
debug="$out/zarnok-dbgsym_${version}_${arch}.deb"
ls -l "$package" "$debug"
# Informational tags are shown, and allowed: README lists the ones that remain.
lintian --fail-on error,warning --display-info --suppress-tags-from-file /dev/null "$package" "$debug"
echo "package: $package"
