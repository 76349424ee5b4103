#!/usr/bin/env bash
# Brings the translations up to date with the sources: lists the files that hold
# the window's words (po/POTFILES: C++ with _() and N_(), GtkBuilder .ui files,
# the desktop entry and the metainfo), extracts them into po/zarnok.pot and
# merges that into every po/<language>.po, where new strings then wait
# untranslated (the catalogue test in the build fails until they are filled in).
# Usage: scripts/update-po.sh          update po/ in place
#        scripts/update-po.sh --pot F  only write the template to F (for checks)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
pot=po/zarnok.pot
only_pot=0
if [ "${1:-}" = --pot ]; then
  pot=$2
  only_pot=1
fi

sources=$(
  {
    grep -rlE '\bN?_\("' --include='*.cpp' host | sort
    find host -name '*.ui' | sort
  }
)
desktop="desktop/app.zarnok.Preview.desktop.in desktop/app.zarnok.Preview.metainfo.xml"
if [ "$only_pot" = 0 ]; then
  {
    echo "# Files with translatable strings; written by scripts/update-po.sh."
    printf '%s\n' $sources $desktop
  } >po/POTFILES
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
common=(--package-name=zarnok --msgid-bugs-address=https://zarnok.app/ --from-code=UTF-8 --add-comments=TRANSLATORS:
  --sort-by-file --no-wrap)
# C++: _() and N_(), with the printf conversions marked so that msgfmt --check
# holds every translation to the same places.
cpp=$(printf '%s\n' $sources | grep '\.cpp$' || true)
ui=$(printf '%s\n' $sources | grep '\.ui$' || true)
xgettext "${common[@]}" --language=C++ --keyword=_ --keyword=N_ --flag=formattedText:1:c-format \
  -o "$work/cpp.pot" $cpp
parts=("$work/cpp.pot")
if [ -n "$ui" ]; then
  # GtkBuilder files through the ITS rules GTK installs (gtk4builder.its).
  xgettext "${common[@]}" -o "$work/ui.pot" $ui
  parts+=("$work/ui.pot")
fi
xgettext "${common[@]}" --language=Desktop -o "$work/desktop.pot" desktop/app.zarnok.Preview.desktop.in
# The metainfo through AppStream's ITS rules (metainfo.its).
xgettext "${common[@]}" -o "$work/metainfo.pot" desktop/app.zarnok.Preview.metainfo.xml
parts+=("$work/desktop.pot" "$work/metainfo.pot")
msgcat --use-first --no-wrap "${parts[@]}" -o "$work/zarnok.pot"
# The template carries no date, so that a run that finds nothing new changes nothing.
sed -i '/^"POT-Creation-Date:/d' "$work/zarnok.pot"
cp "$work/zarnok.pot" "$pot"
[ "$only_pot" = 1 ] && exit 0

while read -r language; do
  case "$language" in '' | '#'*) continue ;; esac
  po="po/$language.po"
  if [ -f "$po" ]; then
    msgmerge --quiet --update --backup=none --no-wrap --no-fuzzy-matching "$po" "$pot"
  else
    msginit --no-translator --no-wrap --locale="$language.UTF-8" --input="$pot" --output-file="$po"
  fi
done <po/LINGUAS
echo "update-po: $(grep -c '^msgid ' "$pot") strings in $pot"
