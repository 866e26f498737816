#!/usr/bin/env bash
# Builds webgame-shell for Linux and runs it (see scripts/run-gtk.sh).
set -euo pipefail
cd "$(dirname "$0")"
exec scripts/run-gtk.sh "$@"
