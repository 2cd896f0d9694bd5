#!/bin/sh
# Fails when groff warns about the manual page, man cannot render it, or it
# names another version than the project's: check_manual_page.sh PAGE VERSION
# Every failure says why on standard error, a missing tool included.
set -eu
page=$1
version=$2
for command in groff man lexgrog; do
    command -v "$command" >/dev/null 2>&1 || {
        echo "check_manual_page.sh: $command not found: install groff-base (groff) and man-db (man, lexgrog)" >&2
        exit 1
    }
done
warnings=$(groff -ww -z -man "$page" 2>&1) || {
    printf '%s\n' "$warnings" >&2
    echo "groff failed on $page" >&2
    exit 1
}
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings" >&2
    exit 1
fi
rendered=$(MANWIDTH=80 man -l "$page" 2>&1) || {
    printf '%s\n' "$rendered" >&2
    echo "man -l cannot render $page" >&2
    exit 1
}
for heading in NAME SYNOPSIS DESCRIPTION OUTPUT 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    printf '%s\n' "$rendered" | grep -qx "$heading" || { echo "missing section: $heading" >&2; exit 1; }
done
grep -q "^\.TH ICOMATCH 1 [0-9-]* \"icomatch $version\"" "$page" ||
    { echo "the page does not name version $version" >&2; exit 1; }
# What apropos indexes: the NAME line, which must hold the word people search for.
lexgrog "$page" | grep -q 'icomatch - find duplicate icon files' ||
    { echo "the NAME line no longer says \"find duplicate icon files\": apropos duplicate misses it" >&2; exit 1; }
