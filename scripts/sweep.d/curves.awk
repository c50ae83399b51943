# One SVG of a sweep's learning curves, on the axis of environment steps: for every track a
# panel, for every setting the median over its seeds of the laps driven so far in training, with
# the band between the first and the third quartile; and, for every track whose runs evaluated
# during training, a panel of the episodes lapped (% of drivable starts) at each evaluation,
# median and quartiles over the seeds.
#
#   awk -F'\t' -f curves.awk settings.tsv curves.tsv [evals.tsv] >curves.svg
# curves.tsv holds read_run.awk's curve lines (setting track seed first_step steps laps); within
# an episode the laps are taken as driven at an even pace. evals.tsv holds its evals lines
# (setting track seed steps lapped_percent).

function sort_values(a, n,    i, j, t) {
  for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
}
# the p-quantile of the sorted a[1..n], interpolated between neighbours
function quantile(a, n, p,    h, i) {
  h = 1 + (n - 1) * p; i = int(h)
  return (i >= n) ? a[n] : a[i] + (h - i) * (a[i + 1] - a[i])
}

FNR == NR && FILENAME ~ /settings\.tsv$/ { if (!($1 in order)) { order[$1] = ++nsettings; setting[nsettings] = $1 }; next }

FILENAME ~ /evals\.tsv$/ {
  if (!($2 in seen_etrack)) { seen_etrack[$2] = 1; etracks[++netracks] = $2 }
  if (!($1 in order)) { order[$1] = ++nsettings; setting[nsettings] = $1 }
  group = $1 SUBSEP $2
  if (!((group, $4) in ecount)) esteps[group, ++nes[group]] = $4 + 0
  ev[group, $4 + 0, ++ecount[group, $4 + 0]] = $5 + 0
  if ($4 + 0 > exmax[$2]) exmax[$2] = $4 + 0
  next
}

{
  if (!($2 in seen_track)) { seen_track[$2] = 1; tracks[++ntracks] = $2 }
  if (!($1 in order)) { order[$1] = ++nsettings; setting[nsettings] = $1 }
  run = $1 SUBSEP $2 SUBSEP $3
  if (!(run in ne)) { group = $1 SUBSEP $2; gruns[group, ++ng[group]] = run }
  i = ++ne[run]
  es[run, i] = $4 + 0; en[run, i] = $5 + 0; el[run, i] = $6 + 0
  cum[run] += $6
  if ($4 + $5 > xmax[$2]) xmax[$2] = $4 + $5
  if (cum[run] > ymax[$2]) ymax[$2] = cum[run]
}

END {
  W = 760; PH = 340; L = 80; R = 170; T = 44; B = 50
  pw = W - L - R; ph = PH - T - B; P = 100
  split("#1f77b4 #d62728 #2ca02c #9467bd #ff7f0e #8c564b #e377c2 #7f7f7f", colour, " ")
  printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" font-size=\"12\">\n", W, PH * (ntracks + netracks)
  printf "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", W, PH * (ntracks + netracks)
  for (t = 1; t <= ntracks; t++) {
    tr = tracks[t]; y0 = PH * (t - 1)
    xm = xmax[tr] > 0 ? xmax[tr] : 1; ym = ymax[tr] > 0 ? ymax[tr] : 1
    printf "<text x=\"%d\" y=\"%d\" font-size=\"14\">Track %s: laps so far in training, median and quartiles over the seeds</text>\n", L, y0 + 24, tr
    printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"black\"/>\n", L, y0 + T + ph, L + pw, y0 + T + ph
    printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"black\"/>\n", L, y0 + T, L, y0 + T + ph
    for (g = 0; g <= 4; g++) {
      gx = L + pw * g / 4; gy = y0 + T + ph - ph * g / 4
      printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%.0f</text>\n", gx, y0 + T + ph + 16, xm * g / 4
      printf "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.1f</text>\n", L - 6, gy + 4, ym * g / 4
      printf "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", L, gy, L + pw, gy
    }
    printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">environment steps in training</text>\n", L + pw / 2, y0 + PH - 12
    printf "<text x=\"18\" y=\"%.1f\" transform=\"rotate(-90 18 %.1f)\" text-anchor=\"middle\">laps so far</text>\n", y0 + T + ph / 2, y0 + T + ph / 2
    shown = 0
    for (s = 1; s <= nsettings; s++) {
      group = setting[s] SUBSEP tr
      if (!(group in ng)) continue
      n = ng[group]
      for (r = 1; r <= n; r++) { at[r] = 1; sofar[r] = 0 }
      for (p = 0; p <= P; p++) {
        x = xm * p / P
        for (r = 1; r <= n; r++) {
          run = gruns[group, r]
          # move past the episodes that ended before x
          while (at[r] <= ne[run] && es[run, at[r]] + en[run, at[r]] <= x) { sofar[r] += el[run, at[r]]; at[r]++ }
          y[r] = sofar[r]
          if (at[r] <= ne[run] && x > es[run, at[r]] && en[run, at[r]] > 0)
            y[r] += el[run, at[r]] * (x - es[run, at[r]]) / en[run, at[r]]
        }
        sort_values(y, n)
        px[p] = L + pw * p / P
        lo[p] = y0 + T + ph - ph * quantile(y, n, 0.25) / ym
        md[p] = y0 + T + ph - ph * quantile(y, n, 0.5) / ym
        hi[p] = y0 + T + ph - ph * quantile(y, n, 0.75) / ym
      }
      c = colour[(s - 1) % 8 + 1]
      band = ""; line = ""
      for (p = 0; p <= P; p++) { band = band sprintf("%.1f,%.1f ", px[p], hi[p]); line = line sprintf("%.1f,%.1f ", px[p], md[p]) }
      for (p = P; p >= 0; p--) band = band sprintf("%.1f,%.1f ", px[p], lo[p])
      printf "<polygon fill=\"%s\" fill-opacity=\"0.18\" stroke=\"none\" points=\"%s\"/>\n", c, band
      printf "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" points=\"%s\"/>\n", c, line
      shown++
      ly = y0 + T + 10 + 18 * shown
      printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\" stroke-width=\"2\"/>\n", L + pw + 12, ly, L + pw + 32, ly, c
      printf "<text x=\"%d\" y=\"%d\">%s (%d seeds)</text>\n", L + pw + 38, ly + 4, setting[s], n
    }
  }
  for (t = 1; t <= netracks; t++) {
    tr = etracks[t]; y0 = PH * (ntracks + t - 1)
    xm = exmax[tr] > 0 ? exmax[tr] : 1
    printf "<text x=\"%d\" y=\"%d\" font-size=\"14\">Track %s: episodes lapped at each evaluation, median and quartiles over the seeds</text>\n", L, y0 + 24, tr
    printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"black\"/>\n", L, y0 + T + ph, L + pw, y0 + T + ph
    printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"black\"/>\n", L, y0 + T, L, y0 + T + ph
    for (g = 0; g <= 4; g++) {
      gx = L + pw * g / 4; gy = y0 + T + ph - ph * g / 4
      printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%.0f</text>\n", gx, y0 + T + ph + 16, xm * g / 4
      printf "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%d %%</text>\n", L - 6, gy + 4, 25 * g
      printf "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", L, gy, L + pw, gy
    }
    printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">environment steps in training</text>\n", L + pw / 2, y0 + PH - 12
    printf "<text x=\"18\" y=\"%.1f\" transform=\"rotate(-90 18 %.1f)\" text-anchor=\"middle\">episodes lapped</text>\n", y0 + T + ph / 2, y0 + T + ph / 2
    shown = 0
    for (s = 1; s <= nsettings; s++) {
      group = setting[s] SUBSEP tr
      if (!(group in nes)) continue
      m = nes[group]
      for (i = 1; i <= m; i++) st[i] = esteps[group, i]
      sort_values(st, m)
      band = ""; line = ""; nseeds = 0
      for (i = 1; i <= m; i++) {
        k = ecount[group, st[i]]
        if (k > nseeds) nseeds = k
        for (r = 1; r <= k; r++) y[r] = ev[group, st[i], r]
        sort_values(y, k)
        px[i] = L + pw * st[i] / xm
        lo[i] = y0 + T + ph - ph * quantile(y, k, 0.25) / 100
        md[i] = y0 + T + ph - ph * quantile(y, k, 0.5) / 100
        hi[i] = y0 + T + ph - ph * quantile(y, k, 0.75) / 100
        band = band sprintf("%.1f,%.1f ", px[i], hi[i]); line = line sprintf("%.1f,%.1f ", px[i], md[i])
      }
      for (i = m; i >= 1; i--) band = band sprintf("%.1f,%.1f ", px[i], lo[i])
      c = colour[(s - 1) % 8 + 1]
      printf "<polygon fill=\"%s\" fill-opacity=\"0.18\" stroke=\"none\" points=\"%s\"/>\n", c, band
      printf "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\" points=\"%s\"/>\n", c, line
      shown++
      ly = y0 + T + 10 + 18 * shown
      printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\" stroke-width=\"2\"/>\n", L + pw + 12, ly, L + pw + 32, ly, c
      printf "<text x=\"%d\" y=\"%d\">%s (%d seeds)</text>\n", L + pw + 38, ly + 4, setting[s], nseeds
    }
  }
  print "</svg>"
}
