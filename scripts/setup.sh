#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, as root. Does nothing
# when everything is already there, so it is cheap to call before every build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev libbenchmark-dev
  libjavascriptcoregtk-4.1-dev libglib2.0-dev shared-mime-info
  libplist-dev libicu-dev libssl-dev uuid-dev
  libsimdjson-dev nlohmann-json3-dev libasio-dev
  libpng-dev libturbojpeg0-dev libgif-dev libwebp-dev
  nodejs npm
  strace chromium hyperfine python3 coreutils time webp wfuzz fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # A tool that is already on the PATH from elsewhere (node, npm) is good enough.
    case "$p" in
      nodejs) command -v node >/dev/null && continue ;;
      npm) command -v npm >/dev/null && continue ;;
    esac
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: missing packages ${missing[*]}; run this script as root" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The render scripts are built from npm packages pinned by the committed lock file.
if [ -f "$here/resources/package-lock.json" ]; then
  stamp="$here/resources/node_modules/.zarnok-lock"
  if ! cmp -s "$here/resources/package-lock.json" "$stamp" 2>/dev/null; then
    echo "setup: installing npm packages"
    (cd "$here/resources" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/resources/package-lock.json" "$stamp"
  fi
fi

# The browser tests drive the system's Chromium through playwright-core, pinned the same way.
if [ -f "$here/tests/browser/package-lock.json" ]; then
  stamp="$here/tests/browser/node_modules/.zarnok-lock"
  if ! cmp -s "$here/tests/browser/package-lock.json" "$stamp" 2>/dev/null; then
    echo "setup: installing npm packages for the browser tests"
    (cd "$here/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/tests/browser/package-lock.json" "$stamp"
  fi
fi
