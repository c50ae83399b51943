# The merged table of a sweep: per track, measure and setting, over the seeds, the median, the
# mean ± the standard deviation (over n - 1) and the fewest-most. Prints Markdown and writes the
# same rows to the CSV file csv.
#
#   awk -F'\t' -f table.awk -v csv=FILE settings.tsv runs.tsv
# settings.tsv ("name<TAB>options") gives the settings' order; runs.tsv holds read_run.awk's
# records. A run that never lapped in training counts as slower than every run that did for the
# median of the first-lap steps (the median reads "never" when most runs never lapped); the mean,
# the spread and the fewest-most are over the runs that lapped.

function sort_values(a, n,    i, j, t) {
  for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
}
function fmt(v, digits) { return sprintf("%." digits "f", v) }

# stats over the n values of v[] (plus never runs that count as infinitely slow): sets
# s_median, s_mean, s_std, s_min, s_max as text ("-" where nothing was counted)
function stats(v, n, never, digits,    i, m, sum, sq) {
  sort_values(v, n)
  s_median = s_mean = s_std = s_min = s_max = "-"
  if (n + never == 0) return
  m = (n + never + 1) / 2
  if (m > n) s_median = "never"
  else if (m == int(m)) s_median = fmt(v[m], digits)
  else if (int(m) + 1 > n) s_median = "never"
  else s_median = fmt((v[int(m)] + v[int(m) + 1]) / 2, digits)
  if (n == 0) return
  sum = 0
  for (i = 1; i <= n; i++) sum += v[i]
  sq = 0
  for (i = 1; i <= n; i++) sq += (v[i] - sum / n) ^ 2
  s_mean = fmt(sum / n, digits)
  s_std = fmt(n > 1 ? sqrt(sq / (n - 1)) : 0, digits)
  s_min = fmt(v[1], digits)
  s_max = fmt(v[n], digits)
}

FNR == NR && FILENAME ~ /settings\.tsv$/ { if (!($1 in order)) { order[$1] = ++nsettings; setting[nsettings] = $1 }; next }

{
  key = $1 SUBSEP $2
  if (!($2 in seen_track)) { seen_track[$2] = 1; tracks[++ntracks] = $2 }
  if (!($1 in order)) { order[$1] = ++nsettings; setting[nsettings] = $1 }
  k = ++runs[key]
  for (c = 4; c <= NF; c++) rec[key, k, c] = $c
}

END {
  # measure: its name, its record column, its digits
  nm = split("first-lap steps in training|eval laps of the last networks|eval laps of the best pair|" \
             "eval blocks per episode of the last networks|eval blocks per episode of the best pair|" \
             "training steps/s", mname, "|")
  split("6 8 10 9 11 5", mcol, " ")
  split("0 1 1 1 1 0", mdig, " ")
  print "track,setting,measure,runs,counted,median,mean,std,min,max" >csv
  print "| track | setting | measure | runs | median | mean ± std | min–max |"
  print "|---|---|---|---|---|---|---|"
  for (t = 1; t <= ntracks; t++)
    for (m = 1; m <= nm; m++)
      for (s = 1; s <= nsettings; s++) {
        key = setting[s] SUBSEP tracks[t]
        if (!(key in runs)) continue
        n = 0; never = 0; split("", v)
        for (k = 1; k <= runs[key]; k++) {
          x = rec[key, k, mcol[m]]
          if (x == "never") never++
          else if (x != "NA" && x != "") v[++n] = x + 0
        }
        stats(v, n, never, mdig[m])
        printf "%s,%s,%s,%d,%d,%s,%s,%s,%s,%s\n", tracks[t], setting[s], mname[m], runs[key], n,
          s_median, s_mean, s_std, s_min, s_max >csv
        printf "| %s | %s | %s | %s | %s | %s | %s |\n", tracks[t], setting[s], mname[m],
          (mcol[m] == 6 ? n " of " runs[key] " lapped" : runs[key]), s_median,
          (s_mean == "-" ? "-" : s_mean " ± " s_std), (s_min == "-" ? "-" : s_min "–" s_max)
      }
}
