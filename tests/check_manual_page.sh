#!/bin/sh
# Fails when groff warns about the manual page, man cannot render it, or it
# names another version than the project's: check_manual_page.sh PAGE VERSION
set -eu
page=$1
version=$2
warnings=$(groff -ww -z -man "$page" 2>&1)
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings"
    exit 1
fi
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
for heading in NAME SYNOPSIS DESCRIPTION OUTPUT 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    printf '%s\n' "$rendered" | grep -qx "$heading" || { echo "missing section: $heading"; exit 1; }
done
grep -q "^\.TH ICOMATCH 1 [0-9-]* \"icomatch $version\"" "$page" ||
    { echo "the page does not name version $version"; exit 1; }
# What apropos indexes: the NAME line, which must hold the word people search for.
lexgrog "$page" | grep -q 'icomatch - find duplicate icon files' ||
    { echo "the NAME line no longer says \"find duplicate icon files\": apropos duplicate misses it"; exit 1; }
