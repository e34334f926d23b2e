#!/usr/bin/env bash
# The car demo of the vision family, end to end, in <build>/demo-output/vision-e2e:
#   1. car_demo_data draws the wireframe car at known poses (training and test images) and
#      writes the experiment, the annotation lists and carfit's inputs, with the shape model
#      shipped in vision/demo/data/config;
#   2. car_demo_train trains the part forest (and a few AdaBoost part classifiers);
#   3. partrun scores the test images with the forest, carfit fits the car to the score grids
#      of each test image and draws the fit over it (results/image_<i>_0_0.png).
# Each program's console output goes to logs/; this prints the progress of the training and
# the fitted poses next to the true ones. Usage: scripts/vision_demo.sh [build-folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bin"
dir="$build/demo-output/vision-e2e"
test_images=8

# Runs a program with its console output in logs/<name>.log; a failure shows the log's end.
logged() {
    local name=$1
    shift
    if ! "$@" > "logs/$name.log" 2>&1; then
        echo "$name failed; the end of $dir/logs/$name.log:" >&2
        tail -n 5 "logs/$name.log" >&2
        exit 1
    fi
}

rm -rf "$dir"
mkdir -p "$dir/config" "$dir/logs"
cp "$root"/vision/demo/data/config/*_pca.txt "$dir/config/"
cd "$dir"
start=$SECONDS
echo "working folder: $dir (each program's console output is in logs/)"

echo "-- 1. scene: training and test images of the car at known poses"
logged car_demo_data "$bin/car_demo_data" scene . --train-per-sector 6 \
    --test-images "$test_images"
tail -n 1 logs/car_demo_data.log
echo "   images/train_*.png and images/test_*.png; the poses they were drawn with: truth.txt"

echo "-- 2. training: the part forest (partrun's classifier) and AdaBoost classifiers"
"$bin/car_demo_train" --conf-file exp/car.txt --rfconf-file forest/car_forest.conf \
    --classifier-xml forest/car_forest.xml --abc-parts 0,17,35 2>&1 |
    tee logs/car_demo_train.log |
    grep --line-buffered -E "^(car_demo_train: |collecting|  [0-9]+ of [0-9]+ images|forest examples|writing|training (the|[0-9])|forest written|AdaBoost classifier)" |
    sed -u -e 's/; per part:.*; negatives/; negatives/'
cat <<'EOF'
   The AdaBoost training also saved the windows it cut, as pictures, in
   log/car/pos_train/pidx<part>/pos_imgidx<image>_ridx0*.png (random negatives in
   log/car/neg_train/): _norm.png the normalised patches, _edge.png their edges, _ccvis.png the
   gradient orientations as hue with the edge strength as saturation. The _ori.png and
   _pw_ori.png files hold the orientations as values from 0 to 1, which an 8-bit PNG shows as
   black: they are black by design; _ccvis.png is the one to look at.
EOF

echo "-- 3. partrun: score grids of the $test_images test images"
logged partrun "$bin/partrun" --conf-file exp/car.txt --mode 2 --first-idx 0 \
    --last-idx $((test_images - 1)) --rfconf-file forest/car_forest.conf \
    --classifier-xml forest/car_forest.xml
echo "$(ls log/car/test_scoregrid/*-scoregrid.cxd | wc -l) score-grid files in log/car/test_scoregrid; the first:"
"$bin/cxddump" log/car/test_scoregrid/imgidx0-pidx0-o0-scoregrid.cxd | head -n 6

echo "-- 4. carfit on each test image: fitted and true pose"
cat <<'EOF'
   "fitted" is carfit's result, "true" the pose the image was drawn with; azimuths are carfit's
   geometric angles in degrees, 90 and 270 being the two side views. "listed" is the hypothesis
   carfit starts from, as its image list gives it: a box, shifted a little from the car as a
   detector's would be, and a viewpoint, the 45-degree sector nearest the true view, written
   as an appearance angle, 90 degrees less than the azimuth it stands for; carfit searches 30
   degrees either side of it. The score is the sum over the car's parts of the logarithm of
   the forest's score at the part, a ratio of the part's votes to the background's.
EOF
recovered=0
for ((i = 0; i < test_images; i++)); do
    "$bin/carfit" --image-list-file carfit/images.txt --conf-file carfit/carfit.conf \
        --image-no "$i" --hypo-no 0 --invert-vp 0 --object-class 0 > "logs/carfit_$i.log" 2>&1 ||
        { echo "carfit failed on test image $i, see $dir/logs/carfit_$i.log"; continue; }
    if "$bin/car_demo_data" compare . --image-no "$i"; then recovered=$((recovered + 1)); fi
done
echo "$recovered of $test_images poses recovered (centre within 6 pixels, azimuth within 15 degrees)"

echo "-- for comparison: carfit on score grids made directly from the true parts of test image 0"
logged synthetic "$bin/car_demo_data" synthetic . --image-no 0
logged carfit_synthetic "$bin/carfit" --image-list-file carfit/images.txt \
    --conf-file carfit/carfit_synthetic.conf --image-no 0 --hypo-no 0 --invert-vp 0 \
    --object-class 0
"$bin/car_demo_data" compare . --image-no 0 --results results_synthetic || true
cat <<'EOF'
   These grids peak at 1 on each true part, so the logarithm of every part's score is at most
   0 and the fit's score is below 0, while the forest's ratios often exceed 1. Scores of the
   two kinds of grids do not compare with each other; within one kind, higher is better.
EOF

echo
echo "Pictures of the fits: $dir/results/image_<i>_0_0.png (for example image_0_0_0.png), and"
echo "  $dir/results_synthetic/image_0_0_0.png for the comparison."
echo "  Each is carfit's canvas, three times the test image's width and height with the image in"
echo "  its centre block, with the fitted wireframe drawn over it in red (blue dots would mark"
echo "  where an occluder hides the car; the demo's occluder hides nothing)."
echo "vision demo done in $((SECONDS - start)) s"
