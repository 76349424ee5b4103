#!/usr/bin/env bash
# The Debian package as a user gets it: built and checked by lintian
# (scripts/package.sh), installed with apt, the sample note previewed by the
# installed programs, its command line, desktop entry, metainfo, MIME association,
# manual pages and completion at work, then purged, leaving no file of it behind.
# Run as root by scripts/test-all.sh; it installs the package on this machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
apt() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -qq "$@"; }

scripts/package.sh
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)

# A package left by an interrupted run would hide what this one installs.
if dpkg-query -W -f='${Status}' zarnok 2>/dev/null | grep -q installed; then
  apt purge zarnok zarnok-dbgsym >/dev/null
fi
scratch=$(mktemp -d)
trap 'apt purge zarnok zarnok-dbgsym >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

start=$(date +%s)
apt install --no-install-recommends "./out/zarnok_${version}_${arch}.deb" \
  "./out/zarnok-dbgsym_${version}_${arch}.deb" >/dev/null
echo "package test: installed in $(($(date +%s) - start)) s"
dpkg-query -L zarnok zarnok-dbgsym | sort -u >"$scratch/files"

bundle=/usr/lib/zarnok/Zarnok.app
[ "$(command -v zarnok)" = /usr/bin/zarnok ] || fail "zarnok is not /usr/bin/zarnok"

# The installed extension renders the sample note into a page with its picture
# and its math.
"$bundle/Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook" \
  preview samples/Welcome.md --output "$scratch/sample.mhtml" || fail "ZarnokQuickLook preview exit status $?"
python3 - "$scratch/sample.mhtml" <<'PY' || fail "the installed extension's page"
import email, sys
page = email.message_from_binary_file(open(sys.argv[1], 'rb'))
assert page.get_content_type() == 'multipart/related', page.get_content_type()
parts = page.get_payload()
html = parts[0].get_payload(decode=True).decode()
assert 'Welcome to Zarnok' in html, "the note's title"
assert 'class="katex' in html, "the note's math"
assert any(part.get_content_maintype() == 'image' for part in parts[1:]), "the note's picture"
PY
# The installed window shows it.
tests/package/installed_window.py /usr/bin/zarnok samples/Welcome.md || fail "the installed window"

# The command line.
zarnok --help >"$scratch/help" || fail "zarnok --help exit status $?"
grep -q -- '--new-window' "$scratch/help" || fail "zarnok --help: $(cat "$scratch/help")"
status=0
zarnok "$scratch/absent.md" 2>"$scratch/absent" || status=$?
[ "$status" = 1 ] && grep -q 'does not exist' "$scratch/absent" || fail "zarnok absent.md: $status $(cat "$scratch/absent")"
HOME="$scratch" XDG_DATA_HOME="$scratch/data" zarnok fonts --show >"$scratch/fonts" ||
  fail "zarnok fonts --show exit status $?: $(cat "$scratch/fonts")"

# The desktop: the entry and the metainfo are valid, the triggers brought the
# MIME and desktop databases up to date, and Markdown opens with Zarnok Preview.
desktop-file-validate /usr/share/applications/app.zarnok.Preview.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/app.zarnok.Preview.metainfo.xml || fail "appstreamcli validate"
grep -q '^text/markdown=.*app.zarnok.Preview.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "update-desktop-database did not run"
for type in text/markdown text/x-markdown; do
  default=$(env -u XDG_CURRENT_DESKTOP HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" \
    XDG_DATA_HOME="$scratch/data" XDG_DATA_DIRS=/usr/share xdg-mime query default "$type" || true)
  [ "$default" = app.zarnok.Preview.desktop ] || fail "xdg-mime query default $type: '$default'"
  gio_default=$(HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_DATA_DIRS=/usr/share gio mime "$type" 2>&1 | head -n1 || true)
  [[ $gio_default == *app.zarnok.Preview.desktop* ]] || fail "gio mime $type: '$gio_default'"
done

# The manual pages and the completion as the system's own tools find them.
for page in zarnok zarnok-fonts ZarnokQuickLook; do
  man -w "$page" >/dev/null 2>&1 || fail "man $page"
done
completion=$(bash -c 'source /usr/share/bash-completion/bash_completion
  _completion_loader zarnok
  COMP_WORDS=(zarnok --); COMP_CWORD=1; COMP_LINE="zarnok --"; COMP_POINT=9
  _zarnok; echo "${COMPREPLY[*]}"')
[ "$completion" = "--new-window --help" ] || fail "bash completion of 'zarnok --': '$completion'"

# Purged, it leaves none of its files, and no folder of its own.
start=$(date +%s)
apt purge zarnok zarnok-dbgsym >/dev/null
echo "package test: purged in $(($(date +%s) - start)) s"
! dpkg-query -W zarnok >/dev/null 2>&1 || fail "zarnok is still known to dpkg"
left=$(while read -r path; do
  if [ -L "$path" ] || [ -f "$path" ]; then
    echo "$path"
  elif [ -d "$path" ] && [[ $path == *zarnok* ]]; then
    echo "$path"
  fi
done <"$scratch/files")
# /usr/local is the administrator's (scripts/install-desktop.sh --system), not a package's.
left+=$(find /usr /etc -path /usr/local -prune -o -iname '*zarnok*' -print 2>/dev/null)
[ -z "$left" ] || fail "left behind: $left"
grep -q 'app.zarnok.Preview' /usr/share/applications/mimeinfo.cache 2>/dev/null &&
  fail "the desktop database still names Zarnok Preview"

((failures == 0)) || exit 1
echo "package test: all checks passed"
