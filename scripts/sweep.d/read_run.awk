# Reads what drive_train wrote in one run's folder; every detail of drive_train's outputs that the
# sweep depends on is here, so a change of those outputs is mended in this file alone.
#
#   awk -f read_run.awk -v what=pairs summary.txt
#       "last MAIN TARGET", "best MAIN TARGET" and, when the run evaluated during training,
#       "best_eval MAIN TARGET" (a line for each pair the summary names)
#   awk -f read_run.awk -v what=brief summary.txt
#       "N steps, R steps/s, best score B, L laps"
#   awk -f read_run.awk -v what=record -v setting=S -v track=T -v seed=N \
#       summary.txt run.csv [eval-last.txt] [eval-best.txt] [eval-best_eval.txt]
#       one tab-separated line: setting track seed steps steps_per_s first_lap_steps
#       eval_episodes last_laps last_blocks best_laps best_blocks last_lapped best_lapped
#       best_eval_lapped best_eval_blocks held_out_lapped ("never" when training never lapped,
#       "NA" for an evaluation not made); *_lapped: the episodes lapped of drivable starts, in
#       percent of the episodes (held_out_lapped: drive_train's own held-out score of its
#       best-evaluation pair, from the summary)
#   awk -f read_run.awk -v what=curve -v setting=S -v track=T -v seed=N run.csv
#       per episode: setting track seed first_step steps laps (tab-separated)
#   awk -F, -f read_run.awk -v what=evals -v setting=S -v track=T -v seed=N eval.csv
#       per evaluation during training: setting track seed steps lapped_percent (tab-separated)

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
  # "best eval    at step S: L of N episodes lapped ...", maybe a line of its two sets, then the
  # pair's two file names on lines of their own
  if (beval == 2 && NF == 1) { pairs = pairs "best_eval " bmain " " $1 "\n"; beval = 0 }
  if (beval == 1 && NF == 1) { bmain = $1; beval = 2 }
  if ($1 == "best" && $2 == "eval" && $3 == "at") beval = 1
  # "held out     L of N episodes lapped ..."
  if ($1 == "held" && $2 == "out" && $4 == "of" && $5 > 0) held_out = sprintf("%.1f", 100 * $3 / $5)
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
FILENAME ~ /eval\.csv$/ {
  if ($0 ~ /^#/) next
  if (!eheader) { for (i = 1; i <= NF; i++) ecol[$i] = i; eheader = 1; next }
  if (what == "evals" && $ecol["episodes"] > 0)
    printf "%s\t%s\t%s\t%d\t%.1f\n", setting, track, seed, $ecol["steps"], 100 * $ecol["lapped"] / $ecol["episodes"]
  next
}

FILENAME ~ /eval-(last|best|best_eval)\.txt$/ {
  kind = base(FILENAME); sub(/^eval-/, "", kind); sub(/\.txt$/, "", kind)
  if ($1 == "episodes" && NF == 2) eval_episodes = $2
  if ($1 == "laps") eval_laps[kind] = $NF
  if ($1 == "blocks," && $2 == "mean") eval_blocks[kind] = $NF
  # "episodes with a lap   L of N": the episodes lapped of drivable starts
  if ($1 == "episodes" && $2 == "with" && $(NF - 1) == "of" && $NF > 0)
    eval_lapped[kind] = sprintf("%.1f", 100 * $(NF - 2) / $NF)
  next
}


END {
  if (what == "pairs") printf "%s", pairs
  else if (what == "brief") printf "%s steps, %s steps/s, best score %s, %s laps\n", run_steps, rate, best_score, run_laps
  else if (what == "record") {
    na = "NA"
    printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", setting, track, seed, run_steps, rate,
      (first_lap == "" ? "never" : first_lap), (eval_episodes == "" ? na : eval_episodes),
      ("last" in eval_laps ? eval_laps["last"] : na), ("last" in eval_blocks ? eval_blocks["last"] : na),
      ("best" in eval_laps ? eval_laps["best"] : na), ("best" in eval_blocks ? eval_blocks["best"] : na),
      ("last" in eval_lapped ? eval_lapped["last"] : na), ("best" in eval_lapped ? eval_lapped["best"] : na),
      ("best_eval" in eval_lapped ? eval_lapped["best_eval"] : na),
      ("best_eval" in eval_blocks ? eval_blocks["best_eval"] : na), (held_out == "" ? na : held_out)
  }
}
