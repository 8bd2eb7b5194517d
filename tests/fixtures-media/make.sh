#!/bin/sh
# Remakes the media fixtures on a developer's machine: the clips with ffmpeg,
# the beamer deck that plays one with pdflatex. CI never runs this: what it
# makes is committed beside it.
#
#   tests/fixtures-media/make.sh          the clips and the deck
#   tests/fixtures-media/make.sh clips    only the clips
#   tests/fixtures-media/make.sh deck     only the deck
#
# Every clip comes from ffmpeg's own synthetic sources, bit-exact and without
# metadata, so a rerun with the same ffmpeg gives the same bytes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
what=${1:-all}

clips() {
    command -v ffmpeg >/dev/null 2>&1 || {
        echo "make.sh: ffmpeg not found (Debian: ffmpeg)" >&2
        exit 1
    }
    ff() {
        nice ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
    }
    # Two seconds of picture and tone, 160 x 90 at 15 frames a second.
    video="-f lavfi -i testsrc2=size=160x90:rate=15:duration=2"
    tone="-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2"
    exact="-map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact"

    # H.264 with AAC in MP4, its index first as the web has it.
    ff $video $tone -c:v libx264 -preset veryslow -crf 35 -pix_fmt yuv420p \
        -c:a aac -b:a 32k -movflags +faststart $exact "$here/clip-h264.mp4"
    # VP9 in WebM, picture only.
    ff $video -c:v libvpx-vp9 -crf 50 -b:v 0 -deadline good -cpu-used 4 $exact "$here/clip-vp9.webm"
    # Theora in Ogg, picture only.
    ff $video -c:v libtheora -q:v 3 $exact "$here/clip-theora.ogv"
    # Sound alone: Vorbis in Ogg, and an uncompressed WAV of one second.
    ff $tone -c:a libvorbis -q:a 0 $exact "$here/sound-vorbis.ogg"
    ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a pcm_s16le $exact "$here/sound.wav"

    # Full HD at 30 frames a second for ten seconds, for measuring playback:
    # a synthetic picture compresses to little at a high CRF.
    ff -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 -c:v libx264 -preset medium -crf 40 \
        -pix_fmt yuv420p -movflags +faststart $exact "$here/bench-1080p30.mp4"

    # 8K, which a player must cope with or refuse: ten frames, at the
    # lowest quality, to stay small.
    ff -f lavfi -i testsrc2=size=7680x4320:rate=10:duration=1 -c:v libx264 -preset medium -crf 51 \
        -pix_fmt yuv420p -movflags +faststart $exact "$here/clip-8k.mp4"

    # Damaged on purpose: the H.264 clip cut short, an empty file, and text
    # under a video's name.
    head -c 6000 "$here/clip-h264.mp4" >"$here/clip-truncated.mp4"
    : >"$here/empty.mp4"
    printf 'This is a text file, named as if it were a video.\n' >"$here/not-media.mp4"

    for file in clip-h264.mp4 clip-vp9.webm clip-theora.ogv sound-vorbis.ogg sound.wav bench-1080p30.mp4 \
        clip-8k.mp4 clip-truncated.mp4 empty.mp4 not-media.mp4; do
        echo "$file: $(wc -c <"$here/$file") bytes"
    done
}

deck() {
    command -v pdflatex >/dev/null 2>&1 || {
        echo "make.sh: pdflatex not found (Debian: texlive-latex-recommended" \
             "texlive-fonts-recommended lmodern)" >&2
        exit 1
    }
    SOURCE_DATE_EPOCH=0
    FORCE_SOURCE_DATE=1
    export SOURCE_DATE_EPOCH FORCE_SOURCE_DATE
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT INT TERM
    # Beside the clip it names, as a talk's folder holds them: multimedia
    # looks for it in the current folder.
    cp "$here/beamer-movie.tex" "$here/clip-h264.mp4" "$work/"
    for run in 1 2; do
        if ! (cd "$work" && nice pdflatex -interaction=nonstopmode -halt-on-error beamer-movie.tex \
                >/dev/null 2>&1); then
            echo "make.sh: beamer-movie.tex failed (run $run); the end of its log:" >&2
            tail -n 30 "$work/beamer-movie.log" >&2 || true
            exit 1
        fi
    done
    cp "$work/beamer-movie.pdf" "$here/beamer-movie.pdf"
    echo "beamer-movie.pdf: $(wc -c <"$here/beamer-movie.pdf") bytes"
}

case $what in
all) clips; deck ;;
clips) clips ;;
deck) deck ;;
*) echo "usage: make.sh [clips|deck]" >&2; exit 2 ;;
esac
