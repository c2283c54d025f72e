#!/usr/bin/env bash
# Builds Plaitwell (installing what a fresh Debian 12 lacks) and makes the Debian package
# plaitwell_<version>_<architecture>.deb in the build folder, with CPack from the same install
# rules as "cmake --install". Prints the package's path.
# Install it with:  apt install ./build/plaitwell_<version>_amd64.deb
# Usage: scripts/package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

scripts/setup.sh "$build_dir" >&2
(cd "$build_dir" && cpack -G DEB --config CPackConfig.cmake >&2)
package=$(sed -n 's/^set(CPACK_DEBIAN_FILE_NAME "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
echo "$(cd "$build_dir" && pwd)/$package"
