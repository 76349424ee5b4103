#!/usr/bin/env bash
# The translations as they ship: every language of po/LINGUAS has a catalogue
# that msgfmt accepts (formats, accelerators, header), with nothing untranslated
# or fuzzy; the catalogues and po/zarnok.pot hold every string the sources hold
# today (a string wrapped in _() without running scripts/update-po.sh fails
# here); the build compiled them and merged them into the desktop entry and the
# metainfo. Usage: catalogues_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
cd "$source_dir"

mapfile -t languages < <(grep -v '^#' po/LINGUAS | grep .)
((${#languages[@]} > 0)) || fail "po/LINGUAS names no language"
for po in po/*.po; do
  language=$(basename "$po" .po)
  printf '%s\n' "${languages[@]}" | grep -qx "$language" || fail "$po is not in po/LINGUAS"
done

scripts/update-po.sh --pot "$work/sources.pot"
msgcmp --use-untranslated po/zarnok.pot "$work/sources.pot" >"$work/pot.log" 2>&1 ||
  fail "po/zarnok.pot differs from the sources (run scripts/update-po.sh): $(cat "$work/pot.log")"
msgcmp --use-untranslated "$work/sources.pot" po/zarnok.pot >"$work/pot.log" 2>&1 ||
  fail "po/zarnok.pot holds strings the sources no longer have: $(cat "$work/pot.log")"

for language in "${languages[@]}"; do
  po="po/$language.po"
  [ -f "$po" ] || {
    fail "no $po"
    continue
  }
  msgfmt --check --check-accelerators=_ -o /dev/null "$po" >"$work/check.log" 2>&1 ||
    fail "msgfmt --check $po: $(cat "$work/check.log")"
  untranslated=$(msgattrib --untranslated --no-obsolete "$po" | grep -c '^msgid ' || true)
  fuzzy=$(msgattrib --only-fuzzy --no-obsolete "$po" | grep -c '^msgid ' || true)
  # A header counts once in either output when there is anything else.
  ((untranslated <= 1 && fuzzy <= 1)) || fail "$po: $untranslated untranslated, $fuzzy fuzzy (with the header)"
  msgcmp "$po" "$work/sources.pot" >"$work/cmp.log" 2>&1 || fail "$po lacks strings of the sources: $(cat "$work/cmp.log")"
  [ -f "$build/Zarnok.app/Contents/Resources/locale/$language/LC_MESSAGES/zarnok.mo" ] ||
    fail "the build did not compile $po"
done

# The entry and the metainfo carry every language (ll or ll_CC as the
# catalogue's name), and stay valid to the desktop's own tools.
entry="$build/desktop/translated/app.zarnok.Preview.desktop.in"
metainfo="$build/desktop/translated/app.zarnok.Preview.metainfo.xml"
for language in "${languages[@]}"; do
  grep -q "^Comment\[$language\]=" "$entry" || fail "the desktop entry has no $language comment"
  grep -q "^Keywords\[$language\]=.*;$" "$entry" || fail "the desktop entry has no $language keywords"
  grep -q "<summary xml:lang=\"$language\">" "$metainfo" || fail "the metainfo has no $language summary"
done
grep -qx 'GenericName\[de\]=Markdown-Vorschau' "$entry" || fail "the German generic name"
sed 's/@ZARNOK_LAUNCHER_EXEC@/zarnok/; s/@ZARNOK_LAUNCHER_ENTRY@/zarnok/' "$entry" >"$work/app.zarnok.Preview.desktop"
desktop-file-validate "$work/app.zarnok.Preview.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate"

((failures == 0)) || exit 1
echo "catalogues: ${#languages[@]} languages, all checks passed"
