#!/usr/bin/env bash
# Adds public seed inputs for one fuzz target to a corpus directory. The samples
# come from what Debian's packages install (icons and images of the desktop,
# license texts, the image tools of the format libraries) and from the CommonMark
# examples of the npm package commonmark-spec. Usage: fuzz/seeds.sh TARGET DIR
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
target=$1
corpus=$2
mkdir -p "$corpus"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Up to N files with the given suffix from the system's shared data, small ones first.
samples() {
  local suffix=$1 count=$2
  find /usr/share -type f -name "*.$suffix" -size -64k 2>/dev/null | sort | head -n 2000 |
    xargs -r ls -S 2>/dev/null | tail -n "$count"
}

commonmark_examples() {
  local out=$1 count=$2
  node -e '
    const commonmark = require(process.argv[1]);
    const fs = require("fs");
    // Spread over the whole list, so that every section is represented.
    const step = Math.max(1, Math.ceil(commonmark.tests.length / Number(process.argv[3])));
    commonmark.tests.filter((t, i) => i % step === 0).forEach((t) =>
      fs.writeFileSync(`${process.argv[2]}/commonmark-${t.number}.md`, t.markdown));
  ' "$here/resources/node_modules/commonmark-spec" "$out" "$count" 2>/dev/null || true
}

case "$target" in
  image_reader_fuzzer)
    i=0
    for f in $(samples png 40) $(samples gif 20) $(samples jpg 10); do
      cp "$f" "$corpus/sample-$((i++)).${f##*.}"
    done
    # WebP and JPEG variants made with the formats' own tools.
    for f in $(samples png 5); do
      command -v cwebp >/dev/null && cwebp -quiet "$f" -o "$corpus/sample-$((i++)).webp" 2>/dev/null
      command -v cwebp >/dev/null && cwebp -quiet -lossless "$f" -o "$corpus/sample-$((i++)).webp" 2>/dev/null
    done
    ;;
  document_fuzzer)
    i=0
    for f in /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 /usr/share/common-licenses/Artistic; do
      [ -f "$f" ] || continue
      head -c 8000 "$f" > "$scratch/text"
      cp "$scratch/text" "$corpus/text-$i.md"
      { printf '\xef\xbb\xbf'; cat "$scratch/text"; } > "$corpus/text-$i-bom.md"
      { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$scratch/text"; } > "$corpus/text-$i-utf16le.md"
      { printf '\xfe\xff'; iconv -f UTF-8 -t UTF-16BE "$scratch/text"; } > "$corpus/text-$i-utf16be.md"
      i=$((i + 1))
    done
    commonmark_examples "$corpus" 100
    ;;
  render_fuzzer)
    # Each input is a whole render in a fresh engine, a few per second under the
    # sanitizers: a hundred examples from every section cover the constructs
    # without eating the run.
    commonmark_examples "$corpus" 100
    # What note-taking applications add, which no CommonMark example holds.
    cat > "$corpus/note-syntax.md" <<'NOTE'
Some ==highlight== and #tag/sub, H~2~O and x^2^. %%a comment `x%%` ^para-id
%%
![hidden](h.png)
%%

Term
: Definition ^def-id

> [!tip]- Folded
> body ^quote-id

- item ^item-id

^list-id

```mermaid
graph TD; A-->B %% literal
```
NOTE
    ;;
esac
exit 0
