# Turns one column of a result file into "abscissa value" lines that gnuplot reads safely.
# Result records are fixed columns: x in 1-8 ("      1.", "********" on overflow,
# "     NaN"), then 11-wide exponent fields from column 10 and 22 ("0.12345E+02",
# "-.12345E+02", "0.10000-119" with a three-digit exponent and no letter, " NaN",
# " Infinity"). A field that is not a finite number in one of these forms becomes
# a gap (an empty line, which breaks a drawn line), never a misread value.
# Variables:
#   col     2 or 3, the field to take;
#   by      "x" (the default) draws against x, "sample" against the record number;
#   xfile   when set (with by "x"), a file of "x y" lines, one per sample, whose x
#           is drawn in place of the record's own (the data file's x, which the
#           result files round to a whole number);
#   from,to the stretch to keep, inclusive, in the unit of "by" (empty: open);
#   step    take every step-th record of the stretch;
#   peak    when 1, each group of step records of the stretch gives the one with
#           the largest value instead, so that a narrow peak is not thinned away
#           (a group with no finite value is a gap);
#   summary when set, a file that receives one line at the end: the number of
#           records read of the stretch (all of them, with peak) whose field is
#           finite, NaN, or anything else.
function field_value(s,    t) {
  if (s ~ /^-?0?\.[0-9]+[Ee][+-][0-9][0-9]$/) return s
  t = s
  gsub(/ /, "", t)
  if (t ~ /^-?0?\.[0-9]+[Ee][+-][0-9][0-9]$/) return t
  if (t ~ /^-?0?\.[0-9]+[+-][0-9][0-9][0-9]$/) {
    return substr(t, 1, length(t) - 4) "e" substr(t, length(t) - 3)
  }
  return ""
}
function x_value(s) {
  if (s !~ /^ *-?[0-9]+\.$/) return ""
  sub(/^ +/, "", s)
  return s
}
function next_x(    line) {
  if ((getline line < xfile) <= 0) return ""
  sub(/ .*/, "", line)
  return line
}
function emit(a, v) {
  if (a == "" || v == "") {
    if (!gap) print ""
    gap = 1
    return
  }
  print a, v
  gap = 0
}
BEGIN {
  if (step < 1) step = 1
  if (by == "") by = "x"
  gap = 0; kept = 0; best_a = ""; best_v = ""; ranged = from != "" || to != ""
  finite = 0; nan = 0; other = 0
}
{
  rec = $0
  sub(/\r$/, "", rec)
  # x is read only where it is needed: for the stretch, a peak, or a drawn record.
  # With xfile every record takes its line, read or not, so the two stay in step.
  a = by == "sample" ? NR : xfile != "" ? next_x() : ranged || peak ? x_value(substr(rec, 1, 8)) : "later"
  # A record whose x is no number has no place on an x axis: it stays in the
  # count (so thinning keeps its rhythm) as a value that is not drawn.
  if (ranged && a != "" && ((from != "" && a + 0 < from + 0) || (to != "" && a + 0 > to + 0))) next
  # Without peaks, the records that thinning passes over are not read further.
  if (!peak && kept++ % step != 0) next
  if (a == "later") a = x_value(substr(rec, 1, 8))
  raw = substr(rec, col == 3 ? 22 : 10, 11)
  v = a == "" ? "" : field_value(raw)
  if (summary != "") {
    if (v != "") finite++
    else if (raw ~ /^ *NaN *$/) nan++
    else other++
  }
  if (!peak) { emit(a, v); next }
  if (v != "" && (best_v == "" || v + 0 > best_v + 0)) { best_a = a; best_v = v }
  if (++kept % step == 0) { emit(best_a, best_v); best_a = ""; best_v = "" }
}
END {
  if (peak && kept % step != 0) emit(best_a, best_v)
  if (summary != "") print finite, nan, other > summary
}
