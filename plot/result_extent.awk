# Surveys the x column of a result file before drawing, and prints one line:
#   records  x_not_number  first_record_with_it  kept_by_x  kept_by_sample  x_min  x_max
# where kept_by_x counts the records whose x is a number within from..to, and
# kept_by_sample those whose record number is; x_min and x_max are "-" when no x
# is a number. Variables: from, to (inclusive; empty: open); xfile, when set, a
# file of "x y" lines, one per sample, whose x stands for the x of the record of
# the same number (the data file's own x, which the result files round).
function inside(a) {
  return (from == "" || a + 0 >= from + 0) && (to == "" || a + 0 <= to + 0)
}
BEGIN { bad = 0; first_bad = 0; by_x = 0; by_sample = 0; lo = ""; hi = ""; open = from == "" && to == "" }
{
  if (open || inside(NR)) by_sample++
  if (xfile != "") {
    t = (getline t < xfile) > 0 ? t : ""
    sub(/ .*/, "", t)
  } else {
    t = substr($0, 1, 8)
  }
  if (xfile != "" ? t == "" : t !~ /^ *-?[0-9]+\.$/) {
    if (!bad++) first_bad = NR
    next
  }
  t += 0
  if (lo == "" || t < lo) lo = t
  if (hi == "" || t > hi) hi = t
  if (open || inside(t)) by_x++
}
END { print NR, bad, first_bad, by_x, by_sample, (lo == "" ? "-" : lo), (hi == "" ? "-" : hi) }
