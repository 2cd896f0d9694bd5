#!/bin/sh
# Fails when groff warns about the manual page, or man cannot render it.
set -eu
page=$1
warnings=$(groff -ww -z -man "$page" 2>&1)
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings"
    exit 1
fi
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
for heading in NAME SYNOPSIS DESCRIPTION OUTPUT 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    printf '%s\n' "$rendered" | grep -qx "$heading" || { echo "missing section: $heading"; exit 1; }
done
