#!/usr/bin/env bash
# Runs a link command without binaryen's note for each Asyncify remove-list name that the linker
# dropped as unused (the list is made from the archives, before the link decides what stays).
set -o pipefail
"$@" 2> >(grep -v 'Asyncify removelist contained a non-existing function name' >&2)
