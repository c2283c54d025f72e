#!/usr/bin/env bash
# Sets up and builds Plaitwell, then starts it. Arguments are the program's own command line
# (video files, folders, or one ".tmp" list file).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh" build >&2
exec "$here/build/Plaitwell/plaitwell" "$@"
