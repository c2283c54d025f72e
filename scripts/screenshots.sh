#!/usr/bin/env bash
# Builds Plaitwell, then takes the screenshots of docs/screenshots/ (shown in the README and
# in the help): the main window idle with the welcome panel, with videos in the list, during
# a job, the toolbar, the Settings dialog and the Output Settings dialog. The windows run
# on a virtual X display (Xvfb) and draw themselves into PNG files; then the help is built
# again with the new pictures.
# Usage: scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
out=docs/screenshots

scripts/setup.sh "$build_dir" >&2
tool="$build_dir/tools/screenshots/plaitwell_screenshots"
mkdir -p "$out"
if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
        "$tool" "$out"
else
    echo "xvfb-run not found: drawing offscreen instead" >&2
    QT_QPA_PLATFORM=offscreen "$tool" "$out"
fi
cmake --build "$build_dir" --target plaitwell_help_html >&2
cmake --build "$build_dir" --target plaitwell_help >&2
