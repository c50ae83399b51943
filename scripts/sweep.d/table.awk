# The merged table of a sweep: per track, measure and setting, over the seeds, the median, the
# mean ± the standard deviation (over n - 1), the 95 % interval of the mean (Student's t over the
# seeds) and the fewest-most; and the seeds whose best-evaluation pair lapped from at least 90 %
# of the sweep's evaluation starts, with their 95 % Wilson interval. A measure no run has is left
# out. Prints Markdown and writes the same rows to the CSV file csv.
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

# the 0.975 quantile of Student's t with df degrees of freedom (a table to 30, then the
# Cornish-Fisher expansion around the normal's 1.959964, within 0.001 there)
function t975(df,    z) {
  if (df <= 30) return tq[df]
  z = 1.959964
  return z + (z ^ 3 + z) / (4 * df) + (5 * z ^ 5 + 16 * z ^ 3 + 3 * z) / (96 * df ^ 2)
}
BEGIN {
  split("12.706 4.303 3.182 2.776 2.571 2.447 2.365 2.306 2.262 2.228 2.201 2.179 2.160 2.145 2.131 " \
        "2.120 2.110 2.101 2.093 2.086 2.080 2.074 2.069 2.064 2.060 2.056 2.052 2.048 2.045 2.042", tq, " ")
}

# stats over the n values of v[] (plus never runs that count as infinitely slow): sets
# s_median, s_mean, s_std, s_min, s_max as text ("-" where nothing was counted)
function stats(v, n, never, digits,    i, m, sum, sq, h) {
  sort_values(v, n)
  s_median = s_mean = s_std = s_min = s_max = s_low = s_high = "-"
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
  if (n > 1) {
    h = t975(n - 1) * sqrt(sq / (n - 1)) / sqrt(n)
    s_low = fmt(sum / n - h, digits)
    s_high = fmt(sum / n + h, digits)
  }
}

# the 95 % Wilson score interval of k of n, in percent: sets w_low, w_high
function wilson(k, n,    z, p, c, h) {
  z = 1.959964; p = k / n
  c = (p + z * z / (2 * n)) / (1 + z * z / n)
  h = z * sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n)
  w_low = sprintf("%.1f", 100 * (c - h)); w_high = sprintf("%.1f", 100 * (c + h))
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
  # (no commas: the names are CSV fields)
  nm = split("first-lap steps in training|" \
             "eval episodes lapped % of drivable starts (best-evaluation pair)|" \
             "held-out episodes lapped % by drive_train (best-evaluation pair)|" \
             "eval episodes lapped % of drivable starts (last networks)|" \
             "eval episodes lapped % of drivable starts (best-episode pair)|" \
             "eval blocks per episode (best-evaluation pair)|" \
             "eval blocks per episode (last networks)|" \
             "eval blocks per episode (best-episode pair)|" \
             "training steps/s", mname, "|")
  # the most a measure can be (the interval of its mean is cut there; every one is >= 0)
  split("- 100 100 100 100 - - - -", mtop, " ")
  split("6 14 16 12 13 15 9 11 5", mcol, " ")
  split("0 1 1 1 1 1 1 1 0", mdig, " ")
  print "track,setting,measure,runs,counted,median,mean,std,min,max,mean_low,mean_high" >csv
  print "| track | setting | measure | runs | median | mean ± sd | 95 % interval of the mean | min–max |"
  print "|---|---|---|---|---|---|---|---|"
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
        if (n + never == 0) continue
        # the seeds whose best-evaluation pair lapped from at least 90 % of the starts
        if (mcol[m] == 14) {
          good = 0
          for (k = 1; k <= n; k++) if (v[k] >= 90) good++
          wilson(good, n)
          printf "%s,%s,%s,%d,%d,%d,%.1f,-,-,-,%s,%s\n", tracks[t], setting[s],
            "seeds whose best-evaluation pair laps >= 90 % in eval (share %)", runs[key], n, good, 100 * good / n,
            w_low, w_high >csv
          printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", tracks[t], setting[s],
            "seeds whose best-evaluation pair laps ≥ 90 % in eval", runs[key], good " of " n,
            sprintf("%.1f %%", 100 * good / n), w_low "–" w_high " % (Wilson)", "-"
        }
        stats(v, n, never, mdig[m])
        if (s_low ~ /^-[0-9]/) s_low = fmt(0, mdig[m])
        if (s_high != "-" && mtop[m] != "-" && s_high + 0 > mtop[m]) s_high = fmt(mtop[m], mdig[m])
        printf "%s,%s,%s,%d,%d,%s,%s,%s,%s,%s,%s,%s\n", tracks[t], setting[s], mname[m], runs[key], n,
          s_median, s_mean, s_std, s_min, s_max, s_low, s_high >csv
        printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", tracks[t], setting[s], mname[m],
          (mcol[m] == 6 ? n " of " runs[key] " lapped" : runs[key]), s_median,
          (s_mean == "-" ? "-" : s_mean " ± " s_std), (s_low == "-" ? "-" : s_low "–" s_high),
          (s_min == "-" ? "-" : s_min "–" s_max)
      }
}
