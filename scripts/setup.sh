#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, as root. Does nothing
# when everything is already there, so it is cheap to call before every build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev libbenchmark-dev
  libjavascriptcoregtk-4.1-dev libglib2.0-dev libglib2.0-dev-bin shared-mime-info
  libplist-dev libicu-dev libssl-dev uuid-dev
  libsimdjson-dev nlohmann-json3-dev libasio-dev
  libpng-dev libjpeg62-turbo-dev libturbojpeg0-dev libgif-dev libwebp-dev
  nodejs npm
  strace chromium hyperfine python3 coreutils time webp wfuzz fonts-dejavu-core
  libgtk-4-dev libwebkitgtk-6.0-dev libfontconfig-dev libfreetype-dev libx11-dev
  xvfb xauth dbus-daemon fonts-noto-color-emoji desktop-file-utils xdg-utils libx11-6 libxtst6
  gsettings-desktop-schemas libglib2.0-bin librsvg2-bin
  debhelper dpkg-dev fakeroot lintian appstream bash-completion zsh man-db gettext
  nautilus gnome-sushi xdotool x11-xkb-utils dbus-x11 openbox python3-gi gir1.2-gtk-3.0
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

# npm packages pinned by a committed lock file, installed again only when the
# lock file changed since the last install.
npm_install() {
  local folder="$here/$1" stamp="$here/$1/node_modules/.zarnok-lock"
  [ -f "$folder/package-lock.json" ] || return 0
  cmp -s "$folder/package-lock.json" "$stamp" 2>/dev/null && return 0
  echo "setup: installing npm packages in $1"
  (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$folder/package-lock.json" "$stamp"
}

# The render scripts are built from npm packages; the browser tests drive the
# system's Chromium through playwright-core.
npm_install resources
npm_install tests/browser
