#!/usr/bin/env bash
# The Debian package, for real: builds it, checks it with lintian, installs it with apt-get,
# validates the menu entry and the AppStream metadata it installed, then, as an ordinary user
# made for the test, starts the installed /usr/bin/plaitwell offscreen, ends it and checks
# that the preferences went to that user's ~/.config/plaitwell/, and runs a short job (two
# clips converted and joined) with the installed encoder, whose output ffprobe must read.
# The package and the user are removed again at the end, whatever happened.
# Needs root (CI is root); skips with a message otherwise, or when Plaitwell is installed
# already (that installation is the machine owner's, not the test's).
# Usage: tests/package/check-package.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
build_dir=${1:-build}

if [ "$(id -u)" -ne 0 ]; then
    echo "package test skipped: it installs a package and adds a user, which needs root"
    exit 0
fi
if dpkg-query -W -f='${Status}' plaitwell 2>/dev/null | grep -q 'ok installed'; then
    echo "package test skipped: the package plaitwell is installed already"
    exit 0
fi

user=plaitwell-test-$$
installed=
made_user=
root_home=$(mktemp -d)
cleanup() {
    local status=$?
    rm -rf "$root_home"
    if [ -n "$installed" ] && dpkg-query -W plaitwell >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq plaitwell </dev/null >/dev/null ||
            status=1
    fi
    if [ -n "$made_user" ]; then
        userdel --force --remove "$user" 2>/dev/null || status=1
    fi
    if [ -e /usr/lib/plaitwell ]; then
        echo "FAIL: /usr/lib/plaitwell is still there after the purge" >&2
        status=1
    fi
    exit $status
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

echo "== building the package"
deb=$(scripts/package.sh "$build_dir")
[ -f "$deb" ] || fail "scripts/package.sh made no package ($deb)"
case "$(basename "$deb")" in
plaitwell_*_"$(dpkg --print-architecture)".deb) ;;
*) fail "unexpected package name $(basename "$deb")" ;;
esac
echo "$deb"
dpkg-deb --field "$deb"

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

echo "== installing with apt-get"
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o Dpkg::Use-Pty=0 \
    --no-install-recommends "$deb" </dev/null || fail "apt-get cannot install the package"
for path in /usr/bin/plaitwell /usr/lib/plaitwell/plaitwell /usr/lib/plaitwell/asapi.dll; do
    [ -x "$path" ] || fail "$path is not an installed executable"
done
for path in /usr/lib/plaitwell/Profiles /usr/share/applications/plaitwell.desktop \
    /usr/share/icons/hicolor/scalable/apps/plaitwell.svg \
    /usr/share/metainfo/plaitwell.metainfo.xml /usr/share/doc/plaitwell/copyright; do
    [ -e "$path" ] || fail "$path was not installed"
done
if [ -f "$build_dir/Plaitwell/Plaitdoc.chm" ]; then
    [ -f /usr/lib/plaitwell/Plaitdoc.chm ] || fail "the help Plaitdoc.chm was not installed"
fi
if [ -d "$build_dir/Plaitwell/Plaitdoc" ]; then
    [ -d /usr/lib/plaitwell/Plaitdoc ] || fail "the HTML help Plaitdoc/ was not installed"
fi

echo "== menu entry and AppStream metadata"
desktop-file-validate /usr/share/applications/plaitwell.desktop ||
    fail "desktop-file-validate rejects the installed menu entry"
appstream-util validate-relax --nonet /usr/share/metainfo/plaitwell.metainfo.xml ||
    fail "appstream-util rejects the installed metadata"

echo "== as an ordinary user: $user"
useradd --create-home --shell /bin/sh "$user"
made_user=yes
home=$(getent passwd "$user" | cut -d: -f6)
install -d -o "$user" -m 0700 "$home/.runtime"
as_user() {
    runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
        XDG_RUNTIME_DIR="$home/.runtime" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
        "$@" </dev/null
}

# Starts the installed program offscreen and ends it with SIGTERM, as a logout does, once it
# handles that signal (SIGTERM's bit in the SigCgt mask of /proc/PID/status); the program then
# closes as its window's close button closes it, writing "Profile" and "Output File", and
# exits with status 0.
start_and_close='
    QT_QPA_PLATFORM=offscreen /usr/bin/plaitwell & pid=$!
    for try in $(seq 600); do
        caught=$(sed -n "s/^SigCgt:[[:space:]]*//p" /proc/$pid/status 2>/dev/null || true)
        [ -n "$caught" ] && (( 16#${caught: -4} >> 14 & 1 )) && break
        sleep 0.1
    done
    kill -TERM $pid
    wait $pid'
as_user bash -c "$start_and_close" ||
    fail "the installed program did not start and close cleanly"
prefs=$home/.config/plaitwell/Preferences.ini
[ -f "$prefs" ] || fail "closing the program wrote no $prefs"
grep -q '^Profile=' "$prefs" && grep -q '^Output File=' "$prefs" ||
    fail "$prefs lacks the main window's keys: $(cat "$prefs")"
[ ! -e /usr/lib/plaitwell/Preferences.ini ] || fail "the program wrote into /usr/lib/plaitwell"
[ -d "$home/.cache/plaitwell" ] || fail "no ~/.cache/plaitwell/ to hold the temporary folder"
echo "closing wrote $prefs"

# Root may write /usr/lib/plaitwell, but it is the package manager's: root's preferences go
# to root's own folders too.
env -i HOME="$root_home" XDG_RUNTIME_DIR="$root_home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    bash -c "$start_and_close" </dev/null ||
    fail "the installed program did not start and close cleanly as root"
[ -f "$root_home/.config/plaitwell/Preferences.ini" ] ||
    fail "closing the program as root wrote no ~/.config/plaitwell/Preferences.ini"
[ ! -e /usr/lib/plaitwell/Preferences.ini ] || fail "the program wrote into /usr/lib/plaitwell"

# One short job with the installed encoder, as the conversion and join stages run it: two
# clips of different sizes converted to one frame size, then joined.
as_user sh -ec '
    cd "$HOME"
    ffmpeg -v error -f lavfi -i testsrc=duration=1:size=160x120:rate=25 \
        -f lavfi -i sine=duration=1 -shortest -c:v mpeg4 -c:a aac a.mp4
    ffmpeg -v error -f lavfi -i testsrc2=duration=1:size=176x144:rate=30 \
        -f lavfi -i sine=frequency=880:duration=1 -shortest -c:v mpeg4 -c:a aac b.mov
    enc=/usr/lib/plaitwell/asapi.dll
    $enc a.mp4 -o 0.avi -oac mp3lame -ovc lavc -ofps 30 -vf scale=160:120 >conv0.log 2>&1
    $enc b.mov -o 1.avi -oac mp3lame -ovc lavc -ofps 30 -vf scale=160:120 >conv1.log 2>&1
    $enc 0.avi 1.avi -o joined.mp4 -ovc lavc -lavcopts vcodec=mpeg4 -oac mp3lame >join.log 2>&1
' || fail "the installed encoder failed: $(tail -n 5 "$home"/*.log 2>/dev/null)"
duration=$(as_user ffprobe -v error -show_entries format=duration -of csv=p=0 \
    "$home/joined.mp4") || fail "ffprobe cannot read the joined output"
streams=$(as_user ffprobe -v error -show_entries stream=codec_type -of csv=p=0 \
    "$home/joined.mp4" | sort | tr '\n' ' ')
echo "joined.mp4: $duration s, streams: $streams"
awk -v d="$duration" 'BEGIN { exit !(d >= 1.8 && d <= 2.3) }' ||
    fail "the joined output lasts $duration s, not the 2 s of its two clips"
# A join into MP4 names a chapter per input; MP4 keeps chapters in a text track of their own.
[ "$streams" = "audio video " ] || [ "$streams" = "audio data video " ] ||
    fail "the joined output has the streams: $streams"

echo "== removing the package"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o Dpkg::Use-Pty=0 plaitwell </dev/null ||
    fail "apt-get cannot remove the package"
installed=
echo "package test passed"
