# Reads the first three values of a control file (the data file and the two result
# files), and the text of the next three (half width, lower bound, pass count).
# Each value stands at the start of a record of its own (blank records are passed
# over), unquoted up to the next blank, tab, comma or slash, or quoted with ' or "
# (a doubled delimiter stands for one, and a quoted name may go on over record ends).
# A control file that needs more than that (a null value, a slash, a repeat count)
# gets a clear message rather than a guess. Prints the three names, one per line,
# then each of the next three values for the picture's title as the run takes
# it: a whole number as it stands, a real number cut toward zero, a word that
# begins with T or F (or .T, .F) as the logical the run reads, -1 or 0, followed
# by its text as written ("0 (from 'five')"); anything else, or "?" for a value
# that is missing or null, as written.
function fail(why) {
  printf "adasmooth-plot: %s: record %d %s; this script reads only plain or quoted names\n",
    FILENAME, NR, why > "/dev/stderr"
  failed = 1
  exit 2
}
function trim(s) {
  sub(/^ +/, "", s)
  sub(/[ \000]+$/, "", s)
  return substr(s, 1, 256)
}
BEGIN { found = 0; counted = 0; open_quote = "" }
{
  rec = $0
  sub(/\r$/, "", rec)
  if (rec == "\032") exit
  if (found == 3) {
    sub(/^[ \t]+/, "", rec)
    if (rec == "") next
    value = rec
    sub(/[ \t,\/].*$/, "", value)
    numbers[++counted] = value == "" ? "?" : value
    if (counted == 3) exit
    next
  }
  if (open_quote != "") {
    rest = rec
  } else {
    sub(/^[ \t]+/, "", rec)
    if (rec == "") next
    first = substr(rec, 1, 1)
    if (first == ",") fail("starts with a comma (a null value)")
    if (first == "/") fail("starts with a slash (no value)")
    if (rec ~ /^[0-9]+\*/) fail("starts with a repeat count")
    if (first == "'" || first == "\"") {
      open_quote = first
      value = ""
      rest = substr(rec, 2)
    } else {
      value = rec
      sub(/[ \t,\/\000].*$/, "", value)
      names[++found] = trim(value)
      next
    }
  }
  # Inside quoted text: copy up to the closing delimiter, a doubled one counting once.
  while (rest != "") {
    i = index(rest, open_quote)
    if (i == 0) { value = value rest; rest = ""; break }
    value = value substr(rest, 1, i - 1)
    if (substr(rest, i + 1, 1) == open_quote) {
      value = value open_quote
      rest = substr(rest, i + 2)
      continue
    }
    open_quote = ""
    rest = ""
    break
  }
  if (open_quote == "") {
    names[++found] = trim(value)
  }
}
# The whole number that the run reads from the control value `t`, with the
# text as written after it where the two differ; `t` itself when the run reads
# no number from it.
function used(t,    v, c) {
  v = t
  if (v ~ /^[0-9]+\*/) sub(/^[0-9]+\*/, "", v)
  if (v ~ /^[+-]?[0-9]+$/) return v == t ? v + 0 : (v + 0) " (from '" t "')"
  c = toupper(substr(v, substr(v, 1, 1) == "." && length(v) > 1 ? 2 : 1, 1))
  if (c == "T") return "-1 (from '" t "')"
  if (c == "F") return "0 (from '" t "')"
  if (v ~ /^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([DdEeQq][+-]?[0-9]+)?$/) {
    sub(/[DdQq]/, "e", v)
    return int(v + 0) " (from '" t "')"
  }
  if (v ~ /^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)[+-][0-9]+$/) {
    match(v, /[0-9.][+-]/)
    v = substr(v, 1, RSTART) "e" substr(v, RSTART + 1)
    return int(v + 0) " (from '" t "')"
  }
  return t
}
END {
  if (failed) exit 2
  if (found < 3) {
    printf "adasmooth-plot: %s: holds %d of the three file names it should begin with\n",
      FILENAME, found > "/dev/stderr"
    exit 2
  }
  for (k = 1; k <= 3; k++) print names[k]
  for (k = 1; k <= 3; k++) print (k in numbers ? used(numbers[k]) : "?")
}
