#!/usr/bin/env bash
# The car demo of the vision family, end to end, in <build>/demo/vision-e2e:
#   1. car_demo_data draws the wireframe car at known poses (training and test images) and
#      writes the experiment, the annotation lists and carfit's inputs, with the shape model
#      shipped in vision/demo/data/config;
#   2. car_demo_train trains the part forest (and a few AdaBoost part classifiers);
#   3. partrun scores the test images with the forest, carfit fits the car to the score grids
#      of each test image and draws the fit over it (results/image_<i>_0_0.png).
# Each program's console output goes to logs/; this prints the fitted poses next to the true
# ones. Usage: scripts/vision_demo.sh [build-folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bin"
dir="$build/demo/vision-e2e"
test_images=8

rm -rf "$dir"
mkdir -p "$dir/config" "$dir/logs"
cp "$root"/vision/demo/data/config/*_pca.txt "$dir/config/"
cd "$dir"
start=$SECONDS

echo "-- 1. scene: training and test images of the car at known poses"
"$bin/car_demo_data" scene . --train-per-sector 6 --test-images "$test_images" \
    > logs/car_demo_data.log 2>&1
tail -n 1 logs/car_demo_data.log

echo "-- 2. training: the part forest (partrun's classifier) and AdaBoost classifiers"
"$bin/car_demo_train" --conf-file exp/car.txt --rfconf-file forest/car_forest.conf \
    --classifier-xml forest/car_forest.xml --abc-parts 0,17,35 > logs/car_demo_train.log 2>&1
grep -E "^(forest examples|forest written|AdaBoost classifier)" logs/car_demo_train.log |
    sed -e 's/; per part:.*; negatives/; negatives/'

echo "-- 3. partrun: score grids of the $test_images test images"
"$bin/partrun" --conf-file exp/car.txt --mode 2 --first-idx 0 --last-idx $((test_images - 1)) \
    --rfconf-file forest/car_forest.conf --classifier-xml forest/car_forest.xml \
    > logs/partrun.log 2>&1
echo "$(ls log/car/test_scoregrid/*-scoregrid.cxd | wc -l) score-grid files in log/car/test_scoregrid; the first:"
"$bin/cxddump" log/car/test_scoregrid/imgidx0-pidx0-o0-scoregrid.cxd | head -n 6

echo "-- 4. carfit on each test image: fitted and true pose"
recovered=0
for ((i = 0; i < test_images; i++)); do
    "$bin/carfit" --image-list-file carfit/images.txt --conf-file carfit/carfit.conf \
        --image-no "$i" --hypo-no 0 --invert-vp 0 --object-class 0 > "logs/carfit_$i.log" 2>&1 ||
        { echo "carfit failed on test image $i, see $dir/logs/carfit_$i.log"; continue; }
    if "$bin/car_demo_data" compare . --image-no "$i"; then recovered=$((recovered + 1)); fi
done
echo "$recovered of $test_images poses recovered (centre within 6 pixels, azimuth within 45 degrees)"

echo "-- for comparison: carfit on score grids made directly from the true parts of test image 0"
"$bin/car_demo_data" synthetic . --image-no 0 > logs/synthetic.log 2>&1
"$bin/carfit" --image-list-file carfit/images.txt --conf-file carfit/carfit_synthetic.conf \
    --image-no 0 --hypo-no 0 --invert-vp 0 --object-class 0 > logs/carfit_synthetic.log 2>&1
"$bin/car_demo_data" compare . --image-no 0 --results results_synthetic || true

echo
echo "fitted wireframes drawn over the test images: $dir/results/image_<i>_0_0.png, e.g."
echo "  $dir/results/image_0_0_0.png"
echo "vision demo done in $((SECONDS - start)) s"
