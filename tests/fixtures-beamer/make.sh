#!/bin/sh
# Rebuilds the beamer fixtures' PDFs from their LaTeX sources, on a
# developer's machine with TeX Live (pdflatex, beamer, hyperref). CI never
# runs this: the PDFs are committed beside their sources.
#
#   tests/fixtures-beamer/make.sh            every *.tex here
#   tests/fixtures-beamer/make.sh roman ...  only the ones named
#
# Each source is typeset twice (the second run resolves references, page
# labels and beamer's navigation links) in a temporary folder, one at a time
# and at low priority; only the PDF comes back. A fixed date keeps the bytes
# the same from one run to the next with the same TeX Live.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
command -v pdflatex >/dev/null 2>&1 || {
    echo "make.sh: pdflatex not found (Debian: texlive-latex-recommended" \
         "texlive-latex-extra texlive-fonts-recommended lmodern)" >&2
    exit 1
}

SOURCE_DATE_EPOCH=0
FORCE_SOURCE_DATE=1
export SOURCE_DATE_EPOCH FORCE_SOURCE_DATE

if [ $# -eq 0 ]; then
    set -- "$here"/*.tex
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

for arg in "$@"; do
    name=$(basename "$arg" .tex)
    [ -f "$here/$name.tex" ] || { echo "make.sh: no $name.tex here" >&2; exit 1; }
    rm -rf "$work/$name" && mkdir "$work/$name"
    cp "$here/$name.tex" "$work/$name/"
    for run in 1 2; do
        if ! (cd "$work/$name" && nice pdflatex -interaction=nonstopmode \
                -halt-on-error "$name.tex" >/dev/null 2>&1); then
            echo "make.sh: $name.tex failed (run $run); the end of its log:" >&2
            tail -n 30 "$work/$name/$name.log" >&2 || true
            exit 1
        fi
    done
    cp "$work/$name/$name.pdf" "$here/$name.pdf"
    echo "$name.pdf: $(wc -c <"$here/$name.pdf") bytes"
done
