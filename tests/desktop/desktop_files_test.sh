#!/usr/bin/env bash
# What the install step gives a desktop beside the binaries, staged with DESTDIR
# as a package build stages it: every file in its place, none of the databases
# that the package manager's triggers generate, and each file valid to the tool
# that reads it (desktop-file-validate, appstreamcli, man, bash and zsh).
# Usage: desktop_files_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 || {
  cat "$stage.log"
  exit 1
}
rm -f "$stage.log"
root="$stage/usr"

for file in \
  bin/zarnok \
  lib/zarnok/Zarnok.app/Contents/MacOS/Zarnok \
  lib/zarnok/Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook \
  share/applications/app.zarnok.Preview.desktop \
  share/mime/packages/zarnok-markdown.xml \
  share/metainfo/app.zarnok.Preview.metainfo.xml \
  share/icons/hicolor/scalable/apps/app.zarnok.Preview.svg \
  share/icons/hicolor/symbolic/apps/app.zarnok.Preview-symbolic.svg \
  share/icons/hicolor/48x48/apps/app.zarnok.Preview.png \
  share/man/man1/zarnok.1 share/man/man1/zarnok-fonts.1 share/man/man1/ZarnokQuickLook.1 \
  share/bash-completion/completions/zarnok \
  share/zsh/vendor-completions/_zarnok; do
  [ -f "$root/$file" ] || fail "missing /usr/$file"
done
# The catalogues where gettext and the desktop's tools look, once, not also in the bundle.
while read -r language; do
  case "$language" in '' | '#'*) continue ;; esac
  [ -f "$root/share/locale/$language/LC_MESSAGES/zarnok.mo" ] || fail "missing the $language catalogue"
done <"$source_dir/po/LINGUAS"
[ ! -e "$root/lib/zarnok/Zarnok.app/Contents/Resources/locale" ] || fail "catalogues inside the installed bundle"
grep -q '^GenericName\[de\]=' "$root/share/applications/app.zarnok.Preview.desktop" ||
  fail "the installed desktop entry is not translated"
grep -q 'xml:lang="de"' "$root/share/metainfo/app.zarnok.Preview.metainfo.xml" ||
  fail "the installed metainfo is not translated"

# What update-mime-database, update-desktop-database and gtk-update-icon-cache
# write: in a package these are other packages' files, and stale ones at that.
generated=$(
  cd "$stage"
  find . -name mimeinfo.cache -o -name icon-theme.cache
  find usr/share/mime -mindepth 1 -not -path usr/share/mime/packages -not -path 'usr/share/mime/packages/*'
)
[ -z "$generated" ] || fail "generated caches in the staging tree: $generated"

desktop-file-validate "$root/share/applications/app.zarnok.Preview.desktop" || fail "desktop-file-validate"
grep -qx 'Exec="/usr/bin/zarnok" %F' "$root/share/applications/app.zarnok.Preview.desktop" ||
  fail "the entry's Exec is not the installed launcher"
appstreamcli validate --no-net --explain "$root/share/metainfo/app.zarnok.Preview.metainfo.xml" ||
  fail "appstreamcli validate"
# The metainfo names the entry that the install step wrote.
grep -q '<launchable type="desktop-id">app.zarnok.Preview.desktop</launchable>' \
  "$root/share/metainfo/app.zarnok.Preview.metainfo.xml" || fail "metainfo launchable"

# PNG header: the width and height at bytes 16 to 23.
size=$(od -An -tu1 -j16 -N8 "$root/share/icons/hicolor/48x48/apps/app.zarnok.Preview.png" | tr -s ' ')
[ "$size" = " 0 0 0 48 0 0 0 48" ] || fail "48 px icon is $size"

# Manual pages: troff warnings are what lintian reports of them; each names the
# options that the command line accepts.
for page in zarnok zarnok-fonts ZarnokQuickLook; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$root/share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
declare -A options=(
  [zarnok]="--new-window --help"
  [zarnok-fonts]="--global --editor --code --file --clear --show --help"
  [ZarnokQuickLook]="preview serve --output"
)
for page in "${!options[@]}"; do
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/share/man/man1/$page.1" 2>/dev/null | col -b)
  for option in ${options[$page]}; do
    grep -q -- "$option" <<<"$text" || fail "$page.1 does not describe $option"
  done
done

# bash: the completion offers the options, the fonts command's options and
# Markdown notes, not other files.
notes="$stage/notes"
mkdir -p "$notes/folder"
touch "$notes/a.md" "$notes/B.MARKDOWN" "$notes/c.txt" "$notes/d.ttf"
complete_bash() {
  (cd "$notes" && bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _zarnok
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' "$root/share/bash-completion/completions/zarnok" "$@")
}
while IFS='|' read -r words expected; do
  read -ra argv <<<"$words"
  [ "${words: -1}" = " " ] && argv+=("")
  got=$(complete_bash "${argv[@]}")
  [ "$got" = "$expected" ] || fail "bash completion of '$words': got '$got', expected '$expected'"
done <<'EOF_CASES'
zarnok --|--help --new-window 
zarnok --n|--new-window 
zarnok |B.MARKDOWN a.md folder fonts 
zarnok a.md |B.MARKDOWN a.md folder 
zarnok fonts --|--clear --code --editor --file --global --help --show 
zarnok fonts --file |d.ttf folder 
EOF_CASES

# zsh: the file parses and declares itself for zarnok.
zsh -n "$root/share/zsh/vendor-completions/_zarnok" || fail "zsh completion does not parse"
[ "$(head -n1 "$root/share/zsh/vendor-completions/_zarnok")" = "#compdef zarnok" ] || fail "zsh #compdef line"

# debian/copyright lists exactly the npm packages this build bundled.
node "$source_dir/scripts/debian-copyright.mjs" --check \
  "$build/Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/Resources/Preview/THIRD-PARTY-NOTICES.txt" ||
  fail "debian/copyright"

((failures == 0)) || exit 1
echo "desktop files: all checks passed"
