#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build gcc g++ pkg-config
  libgtest-dev libgmock-dev
  zlib1g-dev
  libssl-dev
  libboost-dev
  liblapack-dev  # the interpreter stand-in's "svd"; the network host library's dense solves
  libsuitesparse-dev  # UMFPACK and KLU: the network host library's and the solver stand-in's sparse solves; CXSparse: the structure of a singular network
  libqhull-dev  # the interpreter stand-in's "convhulln"
  libgmp-dev  # the interpreter stand-in's tests: its int64 arithmetic against exact rationals
  qt6-base-dev
  libpng-dev
  libxerces-c-dev libicu-dev
  libyaml-dev  # the well-formedness check of YAML forest classifier files
  libprotobuf-dev protobuf-compiler libconfig++-dev libboost-program-options-dev
  libopencv-ml-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  # the visualization windows' video files: OpenCV's own Motion-JPEG writer, and the
  # uncompressed one through its FFmpeg backend (FFmpeg's libraries come with the package)
  libopencv-videoio-dev
  # plotting in the stand-in host: PLplot with its SVG driver; the cairo driver writes PNG
  libplplot-dev plplot-driver-cairo
  libsundials-dev  # the solver-package stand-in's "ida" (SUNDIALS IDA, its dense and KLU solvers);
                   # CVODE, the mechanics tests' reference integration
  libbullet-dev  # the mechanics engine stand-in: Bullet's articulated bodies, double precision
  bison  # the parser tables' cross-check in the language tests
  libudunits2-dev  # the host runner's unit registry checked against udunits2's conversions
  # make fuzz: libclang-rt-14-dev holds libFuzzer and clang's sanitizer runtimes; clang only
  # recommends it, and recommendations are not installed below.
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
