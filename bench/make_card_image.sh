#!/usr/bin/env bash
# Builds the card volume: a sparse 256 GB FAT32 image with mkfs.fat's defaults for that size
# (32 KiB clusters), 105,903 files in 2,008 folders. See make_image.sh --card.
#
#   bench/make_card_image.sh IMAGE
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/make_image.sh" --card "${1:?usage: make_card_image.sh IMAGE}"
