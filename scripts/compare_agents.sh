#!/bin/sh
# Compares drive_train's default agent with one or more sets of its options on one track: every
# set trains from the same seeds, side by side (one run per core), the last networks and the best
# pair of each run are then evaluated greedily (drive_train --watch=MAIN,TARGET --eval), and the
# script writes a table of the median and the spread over the seeds, and one SVG with the median
# learning curves.
#
#   scripts/compare_agents.sh [-b BUILD] [-s SEEDS] [-t SECONDS | -n STEPS] [-e EPISODES]
#                             [-m STEPS] [-j JOBS] [-c CORE] [-o FOLDER] TRACK [NAME='OPTIONS' ...]
#
#   TRACK      A to E, as drive_train takes it
#   NAME=OPTS  a set of drive_train options under a name of its own (letters, digits, - and _),
#              e.g. dqn='--replay=500000 --batch=64 --huber=100 --double'; the default agent
#              (no options) is always the first set, named "default"
#   -b BUILD   the build folder holding drive/drive_train (default build/release)
#   -s SEEDS   runs per set, seeds 1 to SEEDS (default 5)
#   -t SECONDS training time of each run (default 60). Runs are bounded by steps so that they
#              repeat: each set first runs for a few seconds to measure its steps per second,
#              and its runs get SECONDS times that many steps (printed; -n sets them directly)
#   -n STEPS   training steps of each run, instead of -t
#   -e EPISODES greedy evaluation episodes of each pair (default 10), from the starts of the
#              run's seed
#   -m STEPS   bound of each evaluation episode (default: drive_train's, 20000)
#   -j JOBS    runs side by side (default: the processors less one); run k goes to core
#              CORE + (k mod JOBS) with taskset, so runs never share a core
#   -c CORE    the first core (default 0)
#   -o FOLDER  where the runs, table.txt and curves.svg go (default compare-TRACK in the working
#              folder); every run keeps its CSV, network files and output in FOLDER/NAME/seedS
#
# The table (also printed): per set, over the seeds, "median [fewest-most]" of
#   - the time and the steps to the first lap in training, read from the CSV: the first episode
#     that holds a lap, taken as driven at an even pace (runs that never lapped count as slower
#     than any that did, and are told apart as "none");
#   - the laps, the episodes with a lap and the blocks per episode of the greedy evaluation, of
#     the last networks and of the best pair.
# The SVG plots the laps driven so far in training against the training time, median over the
# seeds, one curve per set.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/release
seeds=5
seconds=60
steps=
episodes=10
eval_steps=
procs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
jobs=$((procs > 1 ? procs - 1 : 1))
core=0
out=

usage() {
  sed -n '2,/^set -eu/p' "$0" | sed -e '/^set -eu/d' -e 's/^# \{0,1\}//' >&2
  exit 2
}
refuse() {
  echo "compare_agents.sh: $*" >&2
  exit 2
}
whole() { case $2 in '' | *[!0-9]*) refuse "$1: not a whole number: $2" ;; esac; }

while getopts b:s:t:n:e:m:j:c:o:h flag; do
  case $flag in
    b) build=$OPTARG ;;
    s) whole -s "$OPTARG"; seeds=$OPTARG ;;
    t) whole -t "$OPTARG"; seconds=$OPTARG ;;
    n) whole -n "$OPTARG"; steps=$OPTARG ;;
    e) whole -e "$OPTARG"; episodes=$OPTARG ;;
    m) whole -m "$OPTARG"; eval_steps=$OPTARG ;;
    j) whole -j "$OPTARG"; jobs=$OPTARG ;;
    c) whole -c "$OPTARG"; core=$OPTARG ;;
    o) out=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
track=$1
shift
case $track in A | B | C | D) ;; E) ;; *) refuse "no such track: $track" ;; esac
[ "$track" = D ] && nb_blocks=10 || nb_blocks=7
[ "$seeds" -ge 1 ] || refuse "-s: at least one seed"
[ "$jobs" -ge 1 ] || refuse "-j: at least one job"
[ -z "$steps" ] || [ "$steps" -ge 1 ] || refuse "-n: at least one step"
[ "$seconds" -ge 1 ] || refuse "-t: at least one second"
train=$build/drive/drive_train
[ -x "$train" ] || refuse "no drive_train in $build/drive (build it first, or give -b)"
out=${out:-compare-$track}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The sets: "default" first, then NAME=OPTIONS as given.
names=default
: >"$out/sets"
printf 'default\t\n' >>"$out/sets"
for set in "$@"; do
  name=${set%%=*}
  opts=${set#*=}
  [ "$name" != "$set" ] || refuse "not NAME=OPTIONS: $set"
  case $name in '' | *[!A-Za-z0-9_-]*) refuse "not a set name: $name" ;; esac
  case " $names " in *" $name "*) refuse "set given twice: $name" ;; esac
  names="$names $name"
  printf '%s\t%s\n' "$name" "$opts" >>"$out/sets"
done

opts_of() { awk -F'\t' -v n="$1" '$1 == n { print $2 }' "$out/sets"; }

# Checks every set's options with drive_train itself before anything runs.
for name in $names; do
  # shellcheck disable=SC2046
  if ! (cd "$out" && "$train" --headless --episodes=0 $(opts_of "$name") "$track") >/dev/null 2>"$out/check.err"; then
    refuse "set $name: $(head -n 1 "$out/check.err")"
  fi
done
rm -f "$out/check.err"

# ---- the step budget of each set ----
if [ -n "$steps" ]; then
  for name in $names; do echo "$steps" >"$out/$name.steps"; done
else
  echo "measuring steps per second (a few seconds per set, side by side)"
  k=0
  for name in $names; do
    mkdir -p "$out/calibrate/$name"
    (
      cd "$out/calibrate/$name"
      # the interrupt goes to drive_train alone: a second one would end it before its summary
      # shellcheck disable=SC2046
      timeout --foreground -s INT 6 taskset -c $((core + k % jobs)) "$train" --headless --seed=1 \
        --out=nets $(opts_of "$name") "$track" >out 2>err || true
      rate=$(sed -n 's/^wall time .*(\([0-9][0-9]*\) steps\/s)$/\1/p' out)
      [ -n "$rate" ] || rate=0
      echo $((rate * seconds)) >"$out/$name.steps"
    ) &
    k=$((k + 1))
    if [ $((k % jobs)) -eq 0 ]; then wait; fi
  done
  wait
  for name in $names; do
    [ "$(cat "$out/$name.steps")" -gt 0 ] || refuse "set $name: no step rate measured (see $out/calibrate/$name)"
  done
fi

# ---- the runs: worker w takes runs w, w + jobs, ... on core CORE + w ----
: >"$out/runs"
for name in $names; do
  s=1
  while [ "$s" -le "$seeds" ]; do
    echo "$name $s" >>"$out/runs"
    s=$((s + 1))
  done
done
total=$(wc -l <"$out/runs")
echo "$total runs on $jobs cores from core $core; $(uptime)"
for name in $names; do echo "  $name: $(cat "$out/$name.steps") steps: $(opts_of "$name")"; done
w=0
while [ "$w" -lt "$jobs" ]; do
  (
    awk -v w="$w" -v j="$jobs" '(NR - 1) % j == w' "$out/runs" | while read -r name s; do
      dir=$out/$name/seed$s
      mkdir -p "$dir"
      (
        cd "$dir"
        # shellcheck disable=SC2046
        taskset -c $((core + w)) "$train" --headless --seed="$s" \
          --max-steps="$(cat "$out/$name.steps")" --csv=run.csv --out=nets \
          $(opts_of "$name") "$track" </dev/null >out 2>err || exit 1
        # the two pairs, as the summary names their files
        pair_of() { awk -v what="$1" '$1 " " $2 == what " pair" { m = $3; getline; print m "," $1 }' out; }
        for pair in "last $(pair_of last)" "best $(pair_of best)"; do
          set -- $pair
          [ $# -eq 2 ] || continue
          taskset -c $((core + w)) "$train" --headless --seed="$s" --watch="$2" \
            --eval="$episodes" ${eval_steps:+--max-steps=$eval_steps} "$track" \
            </dev/null >"eval_$1.out" 2>"eval_$1.err" || exit 1
        done
      ) || echo "run $name seed $s failed: $(tail -n 1 "$dir/err")" >&2
    done
  ) &
  w=$((w + 1))
done
wait

# ---- per run: first lap, evaluation; one line each in results ----
# name seed first_lap_s first_lap_steps laps_last lapped_last blocks_last laps_best lapped_best blocks_best
: >"$out/results"
for name in $names; do
  s=1
  while [ "$s" -le "$seeds" ]; do
    dir=$out/$name/seed$s
    first=$(awk -F, -v nb="$nb_blocks" '
      /^#/ || $1 == "episode" { next }
      { wall = $11 + 0; if ($8 + 0 > 0) {
          f = nb / ($7 + 0); start = $3 - $2
          printf "%.1f %d\n", before + (wall - before) * f, start + $2 * f; found = 1; exit }
        before = wall }
      END { if (!found) print "none none" }' "$dir/run.csv" 2>/dev/null || echo "none none")
    eval=
    for pair in last best; do
      eval="$eval $(awk '
        /^laps / { laps = $2 }
        /^episodes with a lap/ { lapped = $5 }
        /^blocks, mean/ { blocks = $3 }
        END { if (laps == "") print "- - -"; else print laps, lapped, blocks }' \
        "$dir/eval_$pair.out" 2>/dev/null || echo "- - -")"
    done
    echo "$name $s $first $eval" >>"$out/results"
    s=$((s + 1))
  done
done

# ---- the table ----
{
  echo "track $track, $seeds seeds, greedy evaluation of $episodes episodes per pair, each at most ${eval_steps:-20000} steps"
  for name in $names; do echo "  $name: $(cat "$out/$name.steps") training steps per run; options: $(opts_of "$name")"; done
  echo "median [fewest-most] over the seeds"
  awk -v names="$names" -v seeds="$seeds" -v episodes="$episodes" '
    function cell(name, col,    n, i, j, t, v, none, m, lo, hi) {
      n = 0; none = 0
      for (i = 1; i <= seeds; i++) {
        v = val[name, i, col]
        if (v == "-") continue
        if (v == "none") { none++; continue }
        n++; x[n] = v + 0
      }
      if (n + none == 0) return "-"
      for (i = 2; i <= n; i++) for (j = i; j > 1 && x[j - 1] > x[j]; j--) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
      # runs without a lap sort after every run with one
      m = (n + none + 1) / 2
      if (m > n) med = "none"; else med = (m == int(m)) ? x[m] : (x[int(m)] + x[int(m) + 1]) / 2
      lo = n > 0 ? x[1] : "none"; hi = none > 0 ? "none" : x[n]
      return sprintf("%s [%s-%s]", fmt(med), fmt(lo), fmt(hi))
    }
    function fmt(v) { return (v == "none") ? v : (v == int(v) ? sprintf("%d", v) : sprintf("%.1f", v)) }
    { for (c = 3; c <= NF; c++) val[$1, $2, c] = $c }
    END {
      k = split(names, set, " ")
      label[1] = "first lap in training, s"; col[1] = 3
      label[2] = "first lap in training, steps"; col[2] = 4
      label[3] = "eval laps, last networks"; col[3] = 5
      label[4] = "eval episodes lapped, last"; col[4] = 6
      label[5] = "eval blocks/episode, last"; col[5] = 7
      label[6] = "eval laps, best pair"; col[6] = 8
      label[7] = "eval episodes lapped, best"; col[7] = 9
      label[8] = "eval blocks/episode, best"; col[8] = 10
      line = sprintf("%-30s", "")
      for (s = 1; s <= k; s++) line = line sprintf("  %-26s", set[s])
      print line
      for (r = 1; r <= 8; r++) {
        line = sprintf("%-30s", label[r])
        for (s = 1; s <= k; s++) line = line sprintf("  %-26s", cell(set[s], col[r]))
        print line
      }
    }' "$out/results"
} >"$out/table.txt"
cat "$out/table.txt"

# ---- the curves: laps so far against training time, median over the seeds ----
for name in $names; do
  s=1
  while [ "$s" -le "$seeds" ]; do
    csv=$out/$name/seed$s/run.csv
    [ -f "$csv" ] && awk -F, -v name="$name" -v seed="$s" '
      /^#/ || $1 == "episode" { next }
      { laps += $8; print name, seed, $11 + 0, laps }' "$csv"
    s=$((s + 1))
  done
done >"$out/curves.dat"
awk -v names="$names" -v seeds="$seeds" -v track="$track" '
  { n = ++cnt[$1, $2]; t[$1, $2, n] = $3; l[$1, $2, n] = $4; if ($3 > tmax) tmax = $3; if ($4 > lmax) lmax = $4 }
  # laps driven by time x in one run: episodes are taken as driven at an even pace
  function laps_at(name, seed, x,    i, n, t0, l0) {
    n = cnt[name, seed]; t0 = 0; l0 = 0
    for (i = 1; i <= n; i++) {
      if (t[name, seed, i] >= x) {
        if (t[name, seed, i] == t0) return l[name, seed, i]
        return l0 + (l[name, seed, i] - l0) * (x - t0) / (t[name, seed, i] - t0)
      }
      t0 = t[name, seed, i]; l0 = l[name, seed, i]
    }
    return (n > 0) ? l0 : -1
  }
  END {
    if (tmax <= 0) tmax = 1
    if (lmax <= 0) lmax = 1
    W = 720; H = 420; L = 70; R = 160; T = 40; B = 50
    pw = W - L - R; ph = H - T - B
    printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" font-size=\"12\">\n", W, H
    printf "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", W, H
    printf "<text x=\"%d\" y=\"22\" font-size=\"14\">Track %s: laps driven in training, median over %d seeds</text>\n", L, track, seeds
    printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"black\"/>\n", L, T + ph, L + pw, T + ph
    printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"black\"/>\n", L, T, L, T + ph
    for (g = 0; g <= 4; g++) {
      gx = L + pw * g / 4; gy = T + ph - ph * g / 4
      printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%.0f</text>\n", gx, T + ph + 16, tmax * g / 4
      printf "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.0f</text>\n", L - 6, gy + 4, lmax * g / 4
      printf "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", L, gy, L + pw, gy
    }
    printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">training time, s</text>\n", L + pw / 2, H - 12
    printf "<text x=\"16\" y=\"%.1f\" transform=\"rotate(-90 16 %.1f)\" text-anchor=\"middle\">laps so far</text>\n", T + ph / 2, T + ph / 2
    split("#1f77b4 #d62728 #2ca02c #9467bd #ff7f0e #8c564b", colour, " ")
    k = split(names, set, " ")
    for (s = 1; s <= k; s++) {
      pts = ""
      for (p = 0; p <= 100; p++) {
        x = tmax * p / 100; n = 0
        for (i = 1; i <= seeds; i++) { v = laps_at(set[s], i, x); if (v >= 0) y[++n] = v }
        if (n == 0) continue
        for (i = 2; i <= n; i++) for (j = i; j > 1 && y[j - 1] > y[j]; j--) { u = y[j]; y[j] = y[j - 1]; y[j - 1] = u }
        med = (n % 2) ? y[(n + 1) / 2] : (y[n / 2] + y[n / 2 + 1]) / 2
        pts = pts sprintf("%.1f,%.1f ", L + pw * p / 100, T + ph - ph * med / lmax)
      }
      c = colour[(s - 1) % 6 + 1]
      printf "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" points=\"%s\"/>\n", c, pts
      printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\" stroke-width=\"2\"/>\n", L + pw + 12, T + 10 + 18 * s, L + pw + 32, T + 10 + 18 * s, c
      printf "<text x=\"%d\" y=\"%d\">%s</text>\n", L + pw + 38, T + 14 + 18 * s, set[s]
    }
    print "</svg>"
  }' "$out/curves.dat" >"$out/curves.svg"
echo "table: $out/table.txt; curves: $out/curves.svg"
