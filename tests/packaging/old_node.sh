#!/usr/bin/env bash
# The page build on a Debian 12 whose node is its own (18, too old for Vite): Debian's nodejs
# .deb is unpacked and put first on the PATH, then tools/install-deps.sh and the page build
# run in a copy of this work tree. Needs root (a private mount namespace) and the package
# registries; run by hand: bash tests/packaging/old_node.sh [WORK_TREE]
set -euo pipefail
repo=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/reeltwine-old-node.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Debian's node 18 with the modules it loads from fixed places under /usr/share/nodejs.
mkdir -p "$scratch/debs" "$scratch/root" "$scratch/bin"
version=$(apt-cache madison nodejs | awk -F' *[|] *' '$2 ~ /^18\./ { print $2; exit }')
[ -n "$version" ] || { echo "FAIL: no Debian nodejs 18 in the package lists (apt-get update?)" >&2; exit 1; }
(cd "$scratch/debs" && apt-get download -q "nodejs=$version" "libnode108=$version" \
  node-acorn node-cjs-module-lexer node-undici 2>&1 | grep -v -e unsandboxed -e '^Get:' -e '^Fetched' >&2 || true)
for deb in "$scratch"/debs/*.deb; do dpkg-deb -x "$deb" "$scratch/root"; done
cat > "$scratch/bin/node" <<WRAPPER
#!/bin/sh
LD_LIBRARY_PATH="$scratch/root/usr/lib/x86_64-linux-gnu" exec "$scratch/root/usr/bin/node" "\$@"
WRAPPER
chmod +x "$scratch/bin/node"

# The work tree as it is, without its builds.
mkdir "$scratch/repo"
(cd "$repo" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -x -C "$scratch/repo"

# /usr/share seen with Debian's node modules laid over it, by this test alone.
unshare --mount --propagation private bash -euo pipefail -c '
  scratch=$1
  mount -t overlay overlay -o "lowerdir=$scratch/root/usr/share:/usr/share" /usr/share
  export PATH="$scratch/bin:$PATH"
  cd "$scratch/repo"
  case "$(node --version)" in v18.*) ;; *) echo "FAIL: node 18 is not first on the PATH" >&2; exit 1 ;; esac
  bash tools/install-deps.sh
  # The CMake page build step, as the build runs it, without the tools folder on the PATH.
  cmake -DSOURCE_DIR="$PWD" -DPAGE_DIR="$scratch/page" -DPLACEHOLDER_DIR=/nonexistent \
    -DSTAMP="$scratch/page.stamp" -P cmake/build_page.cmake
  [ -f "$scratch/page/index.html" ] || { echo "FAIL: no page built" >&2; exit 1; }
  # What the tests run: node and npm through the tools.
  source tools/node-env.sh
  case "$(node --version)" in v18.*|v19.*|v20.1[0-8].*|v20.[0-9].*) echo "FAIL: the tests get node $(node --version)" >&2; exit 1 ;; esac
  (cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error && node -e "import(\"selenium-webdriver\")")
  echo "PASS: the page builds and the tests run with node $(node --version) while the system has node 18"
' old-node "$scratch"
