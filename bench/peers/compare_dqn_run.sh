#!/bin/sh
# One run of scripts/compare_dqn.sh: learner (ours or torch), track, seed, in a folder of its own
# under $out, with /usr/bin/time's wall time and peak resident size (kB) in time.txt. A run whose
# folder holds "done" is not run again, so an interrupted comparison resumes.
set -u
learner=$1 track=$2 seed=$3
every=${every:-50000}
dir=$out/${learner}_${track}_$seed
[ -f "$dir/done" ] && exit 0
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
if [ "$learner" = ours ]; then
  /usr/bin/time -f '%e %M' -o time.txt "$build/drive/drive_train" --preset=drive --headless \
    --seed="$seed" --max-steps="$steps" --eval-every="$every" "$track" >out.txt 2>err.txt
else
  /usr/bin/time -f '%e %M' -o time.txt /usr/bin/python3 "$here/bench/peers/dqn_torch.py" \
    --track="$track" --seed="$seed" --steps="$steps" --optimizer="$optimizer" \
    --eval-every="$every" \
    --curve=eval.csv >out.txt 2>err.txt
fi && touch done
