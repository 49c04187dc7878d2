#!/usr/bin/env bash
# Reads the man page as man would and fails on any warning of groff (a bad macro, a line that
# cannot be set) and on a page that does not show the command line.
set -euo pipefail
warnings=$(zcat "$1" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
[[ -z "$warnings" ]] || { echo "$warnings"; exit 1; }
page=$(zcat "$1" | LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou)
grep -q "glyphwell \[FOLDER | FILE\]" <<<"$page" || { echo "the synopsis is missing: $page"; exit 1; }
