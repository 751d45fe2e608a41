# Reads the (x, y) pairs of a data file for drawing: the first record is skipped,
# and each pair starts on a new record, its second value on the same record or at
# the start of the next one; anything after it on the record is not read. Numbers
# may carry D, E or Q exponent letters or a bare signed exponent (1.5+3). A record
# that holds anything else ends the pair it is in and is passed over.
# Variables:
#   by      "x" (the default) gives "x y" lines, "sample" gives "k y" for the k-th pair;
#   from,to the stretch to keep, inclusive, in the unit of "by" (empty: open);
#   step    keep every step-th pair of the stretch;
#   plain   when 1, the input is this script's own output of every pair ("x y"
#           lines, no header), to be cut to a stretch and thinned again.
function number(t) {
  if (t ~ /^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([DdEeQq][+-]?[0-9]+|[DdEeQq])?$/) {
    sub(/[DdQq]/, "e", t)
    sub(/[Ee]$/, "", t)
    return t
  }
  if (t ~ /^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)[+-][0-9]+$/) {
    match(t, /[0-9.][+-]/)
    return substr(t, 1, RSTART) "e" substr(t, RSTART + 1)
  }
  return ""
}
function emit(x, y,    a) {
  a = by == "sample" ? ++pairs : x
  if ((from != "" && a + 0 < from + 0) || (to != "" && a + 0 > to + 0)) return
  if (kept++ % step == 0) print a, y
}
BEGIN { if (step < 1) step = 1; if (by == "") by = "x"; pending = ""; pairs = 0; kept = 0 }
plain { emit($1, $2); next }
NR == 1 { next }
{
  rec = $0
  sub(/\r$/, "", rec)
  if (rec == "\032") exit
  n = split(rec, tok, /[ \t]*,[ \t]*|[ \t]+/)
  k = 1
  while (k <= n && tok[k] == "") k++
  if (k > n) next
  if (pending != "") {
    y = number(tok[k])
    if (y != "") emit(pending, y)
    pending = ""
    next
  }
  x = number(tok[k])
  if (x == "") next
  while (++k <= n && tok[k] == "") ;
  if (k > n) { pending = x; next }
  y = number(tok[k])
  if (y != "") emit(x, y)
}
