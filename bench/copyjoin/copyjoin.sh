#!/bin/sh
# Joining twelve matching 1080p clips (about 200 MB in all) without re-encoding, side by side
# with `ffmpeg -f concat -c copy` and with `cp`, each followed by `sync`, the clips warm in the
# page cache, and the whole job through the program's window (bench_copyjoin, built with the
# benchmarks). Prints each figure and the ratios. Not a test: run it by hand.
#
#   bench/copyjoin/copyjoin.sh build/Plaitwell [work folder] [--two-stage]
#
# The clips are made once in the work folder (default $TMPDIR/plaitwell-copyjoin-bench) and
# kept for later runs. With --two-stage it also times the two-stage road (12 conversions to
# 640x360 and a join to MP4), which takes minutes.
set -eu
program=${1:?usage: copyjoin.sh PROGRAM_DIR [WORK_DIR] [--two-stage]}
work=${2:-${TMPDIR:-/tmp}/plaitwell-copyjoin-bench}
two_stage=${3:-}
encoder="$(cd "$program" && pwd)/asapi.dll"
window_bench="$(cd "$program" && pwd)/../bench/copyjoin/bench_copyjoin"
mkdir -p "$work"
cd "$work"

i=0
while [ $i -lt 12 ]; do
    clip=$(printf 'clip%02d.mp4' $i)
    if [ ! -s "$clip" ]; then
        ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=10" \
            -f lavfi -i "sine=f=$((300 + 40 * i)):r=48000:d=10" \
            -c:v libx264 -preset ultrafast -b:v 12M -maxrate 12M -bufsize 24M -g 30 \
            -c:a aac -b:a 192k -ac 2 "$clip"
    fi
    i=$((i + 1))
done
clips=$(ls clip*.mp4 | tr "\n" " ")
cat $clips > /dev/null # warm
echo "clips: $(du -ch $clips | tail -1 | cut -f1)"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

rm -f list.txt
for c in $clips; do echo "file '$work/$c'" >> list.txt; done

best() { # best of three runs of "$@", each followed by sync; the output removed before each
    b=""
    for run in 1 2 3; do
        rm -f out.mp4 out.bin
        sync
        t0=$(now); "$@" > /dev/null 2>&1 || echo "failed: $*" >&2; sync; t1=$(now)
        t=$(elapsed "$t0" "$t1")
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}

concat=$(best ffmpeg -nostdin -v error -y -f concat -safe 0 -i list.txt -c copy out.mp4)
copy=$(best sh -c "cat $clips > out.bin")
ours=$(best "$encoder" $clips -o "$work/out.mp4" -ovc copy -oac copy)
# The whole job through the window (the check of the join, the join, the read-back, sync),
# best of three, when the benchmarks are built beside the program.
window=""
if [ -x "$window_bench" ]; then
    rm -f out.mp4
    window=$("$window_bench" "$work/out.mp4" $(for c in $clips; do echo "$work/$c"; done))
fi

printf 'ffmpeg -f concat -c copy + sync: %6.2f s\n' "$concat"
printf 'cp + sync:                       %6.2f s\n' "$copy"
printf 'asapi.dll -ovc copy -oac copy:   %6.2f s (verification included)\n' "$ours"
if [ -n "$window" ]; then
    printf 'the whole job through the window: %5.2f s (check, join, verification, sync)\n' "$window"
    printf 'window / ffmpeg concat: %.2f (target at most 1.20)\n' "$(echo "$window / $concat" | bc -l)"
    printf 'window / cp:            %.2f\n' "$(echo "$window / $copy" | bc -l)"
fi
printf 'encoder / ffmpeg concat: %.2f\n' "$(echo "$ours / $concat" | bc -l)"
printf 'encoder / cp:            %.2f\n' "$(echo "$ours / $copy" | bc -l)"

if [ "$two_stage" = "--two-stage" ]; then
    rm -f tmp*.avi out.mp4
    t0=$(now)
    n=0
    for c in $clips; do
        "$encoder" "$c" -o "$work/tmp$n.avi" -oac mp3lame -ovc lavc -ofps 30 -vf scale=1280:720 >/dev/null
        n=$((n + 1))
    done
    "$encoder" tmp*.avi -o "$work/out.mp4" -ovc lavc -lavcopts vcodec=h264:vbitrate=2400 \
        -oac lavc -lavcopts acodec=aac:abitrate=128 -vf scale=1280:720 >/dev/null
    sync
    t1=$(now)
    printf 'two-stage road (720p):           %6.2f s\n' "$(elapsed "$t0" "$t1")"
    rm -f tmp*.avi
fi
rm -f out.mp4 out.bin list.txt
