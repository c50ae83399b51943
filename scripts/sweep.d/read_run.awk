# Reads what drive_train wrote in one run's folder; every detail of drive_train's outputs that the
# sweep depends on is here, so a change of those outputs is mended in this file alone.
#
#   awk -f read_run.awk -v what=pairs summary.txt
#       "last MAIN TARGET" and "best MAIN TARGET" (a line for each pair the summary names)
#   awk -f read_run.awk -v what=brief summary.txt
#       "N steps, R steps/s, best score B, L laps"
#   awk -f read_run.awk -v what=record -v setting=S -v track=T -v seed=N \
#       summary.txt run.csv [eval-last.txt] [eval-best.txt]
#       one tab-separated line: setting track seed steps steps_per_s first_lap_steps
#       eval_episodes last_laps last_blocks best_laps best_blocks ("never" when training never
#       lapped, "NA" for an evaluation not made)
#   awk -f read_run.awk -v what=curve -v setting=S -v track=T -v seed=N run.csv
#       per episode: setting track seed first_step steps laps (tab-separated)

BEGIN { nb = (track == "D") ? 10 : 7 }  # blocks of a lap: ten on track D, seven elsewhere

function base(path, parts, n) { n = split(path, parts, "/"); return parts[n] }

# the summary: "name   value..." lines; a pair is its line and the one after it
FILENAME ~ /summary\.txt$/ {
  if ($1 == "steps" && NF == 2) run_steps = $2
  if ($1 == "laps" && NF == 2) run_laps = $2
  if ($1 == "best" && $2 == "score") best_score = $3
  if ($1 == "wall" && $2 == "time") { rate = $(NF - 1); sub(/^\(/, "", rate) }
  if (pair != "") { pairs = pairs pair " " main " " $1 "\n"; pair = "" }
  if (($1 == "last" || $1 == "best") && $2 == "pair" && $3 != "none") { pair = $1; main = $3 }
  next
}

# the learning curve: "# command", the header, one line per episode; columns found by name
FILENAME ~ /run\.csv$/ {
  if ($0 ~ /^#/) next
  if (!header) { for (i = 1; i <= split($0, h, ","); i++) col[h[i]] = i; header = 1; next }
  split($0, f, ",")
  steps = f[col["steps"]] + 0; total = f[col["total_steps"]] + 0; laps = f[col["laps"]] + 0
  blocks = f[col["blocks"]] + 0
  if (what == "curve") printf "%s\t%s\t%s\t%d\t%d\t%d\n", setting, track, seed, total - steps, steps, laps
  # the first lap, the episode taken as driven at an even pace: its nb-th block of blocks
  if (first_lap == "" && laps > 0) first_lap = sprintf("%d", total - steps + steps * nb / blocks + 0.5)
  next
}

# a greedy evaluation table: "laps N", "blocks, mean X" (the last column is this pair's)
FILENAME ~ /eval-(last|best)\.txt$/ {
  kind = base(FILENAME); sub(/^eval-/, "", kind); sub(/\.txt$/, "", kind)
  if ($1 == "episodes" && NF == 2) eval_episodes = $2
  if ($1 == "laps") eval_laps[kind] = $NF
  if ($1 == "blocks," && $2 == "mean") eval_blocks[kind] = $NF
  next
}


END {
  if (what == "pairs") printf "%s", pairs
  else if (what == "brief") printf "%s steps, %s steps/s, best score %s, %s laps\n", run_steps, rate, best_score, run_laps
  else if (what == "record") {
    na = "NA"
    printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", setting, track, seed, run_steps, rate,
      (first_lap == "" ? "never" : first_lap), (eval_episodes == "" ? na : eval_episodes),
      ("last" in eval_laps ? eval_laps["last"] : na), ("last" in eval_blocks ? eval_blocks["last"] : na),
      ("best" in eval_laps ? eval_laps["best"] : na), ("best" in eval_blocks ? eval_blocks["best"] : na)
  }
}
