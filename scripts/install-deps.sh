#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing animefx need.
# Non-interactive; only packages that are missing are installed.
set -euo pipefail

packages=(
  g++ make cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins
  # The readers and writers of the picture formats animefx takes
  # (animefx_image_formats --packages; the tests check this list against it).
  libqt6gui6 qt6-image-formats-plugins libqt6svg6
  # Colour management, metadata, compression and video
  liblcms2-dev libexiv2-dev libdeflate-dev
  # JPEG: libjpeg-turbo decodes and writes it (and the inks of CMYK
  # JPEGs); Ghostscript's CMYK profile for
  # those without one of their own; zlib for PNG's compressed profiles
  # and the PNG writer
  libjpeg62-turbo-dev zlib1g-dev libgs-common
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # Rendering on a cluster: the scheduler, started for real in the tests
  slurm-wlm munge
  libgtest-dev libgmock-dev libbenchmark-dev
  # The peer the input and output benchmark measures against
  libvips-tools
  # The peer the video benchmark (bench/video_bench.sh) measures against
  ffmpeg
  qt6-translations-l10n qt6-l10n-tools qt6-tools-dev
  xvfb xauth xclip x11-apps x11-utils
  fonts-ipafont-gothic fontconfig
  help2man librsvg2-bin desktop-file-utils appstream dpkg-dev man-db bash-completion
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
