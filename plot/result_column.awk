# Turns one column of a result file into "x value" lines that gnuplot reads safely.
# Result records are fixed columns: x in 1-8 ("      1.", "********" on overflow),
# then 11-wide exponent fields from column 10 and 22 ("0.12345E+02", "-.12345E+02",
# "0.10000-119" with a three-digit exponent and no letter, " NaN", " Infinity").
# A field that is not a finite number in one of these forms becomes a gap (an empty
# line, which breaks a drawn line), never a misread value.
# Variables: col (2 or 3, the field to take), step (take every step-th record),
# peak (when 1, each group of step records gives the one with the largest value
# instead, so that a narrow peak is not thinned away; a group with no finite
# value is a gap).
function field_value(s,    t) {
  t = s
  gsub(/ /, "", t)
  if (t ~ /^-?0?\.[0-9]+[Ee][+-][0-9][0-9]$/) return t
  if (t ~ /^-?0?\.[0-9]+[+-][0-9][0-9][0-9]$/) {
    return substr(t, 1, length(t) - 4) "e" substr(t, length(t) - 3)
  }
  return ""
}
function x_value(s,    t) {
  t = s
  gsub(/ /, "", t)
  if (t ~ /^-?[0-9]+\.$/) return t
  return ""
}
function emit(x, v) {
  if (x == "" || v == "") {
    if (!gap) print ""
    gap = 1
    return
  }
  print x, v
  gap = 0
}
BEGIN { if (step < 1) step = 1; gap = 0; best_x = ""; best_v = "" }
{
  rec = $0
  sub(/\r$/, "", rec)
  if (!peak) {
    if ((NR - 1) % step != 0) next
    emit(x_value(substr(rec, 1, 8)), field_value(substr(rec, col == 3 ? 22 : 10, 11)))
    next
  }
  x = x_value(substr(rec, 1, 8))
  v = field_value(substr(rec, col == 3 ? 22 : 10, 11))
  if (x != "" && v != "" && (best_v == "" || v + 0 > best_v + 0)) { best_x = x; best_v = v }
  if (NR % step == 0) { emit(best_x, best_v); best_x = ""; best_v = "" }
}
END { if (peak && NR % step != 0) emit(best_x, best_v) }
