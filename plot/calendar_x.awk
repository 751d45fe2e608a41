# The x of a run as dates or months, as adasmooth --check reads them: every x a
# whole number that is a date YYYYMMDD (a real day of the calendar), or else
# every x a month YYYYMM, over at least two samples whose most common step is
# not zero.
# Variables:
#   to_time  empty: reads the drawn pairs ("x y" lines) and prints "date",
#            "month" or nothing; "date" or "month": prints each "x y" line with
#            x as the seconds from 1970-01-01 to that day (a month: its first
#            day), for gnuplot's time axis.
function leap(y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 }
function month_days(y, m) { return m == 2 ? 28 + leap(y) : (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31 }
# The days from 1970-01-01 to the day d of month m of year y (the civil calendar
# carried back, as the check counts them).
function days_from_civil(y, m, d,    era, yoe, doy, doe) {
  y -= m <= 2
  era = int((y >= 0 ? y : y - 399) / 400)
  yoe = y - era * 400
  doy = int((153 * (m > 2 ? m - 3 : m + 9) + 2) / 5) + d - 1
  doe = yoe * 365 + int(yoe / 4) - int(yoe / 100) + doy
  return era * 146097 + doe - 719468
}
# The day number of x as a date YYYYMMDD, or "" when x is none.
function day_of(x,    y, m, d) {
  x += 0
  if (x < 10000101 || x > 99991231 || x != int(x)) return ""
  y = int(x / 10000); m = int(x / 100) % 100; d = x % 100
  if (m < 1 || m > 12 || d < 1 || d > month_days(y, m)) return ""
  return days_from_civil(y, m, d)
}
# The month number of x as a month YYYYMM, or "" when x is none.
function month_of(x,    m) {
  x += 0
  if (x < 100001 || x > 999912 || x != int(x)) return ""
  m = x % 100
  if (m < 1 || m > 12) return ""
  return int(x / 100) * 12 + m - 1
}
BEGIN { dates = months = 1; n = 0 }
to_time == "date" { printf "%.0f %s\n", day_of($1) * 86400, $2; next }
to_time == "month" { printf "%.0f %s\n", days_from_civil(int($1 / 100), $1 % 100, 1) * 86400, $2; next }
{
  day = dates ? day_of($1) : ""
  month = months ? month_of($1) : ""
  if (day == "") dates = 0
  if (month == "") months = 0
  if (!dates && !months) exit
  if (n > 0) {
    if (dates) day_steps[day - last_day]++
    if (months) month_steps[month - last_month]++
  }
  last_day = day; last_month = month; n++
}
# The most common step, the smallest of the most common ones on a tie.
function common(steps,    s, best, count) {
  count = 0
  for (s in steps) if (steps[s] > count || (steps[s] == count && s + 0 < best)) { best = s + 0; count = steps[s] }
  return best
}
END {
  if (to_time != "" || n < 2) exit
  if (dates) { if (common(day_steps) != 0) print "date"; exit }
  if (months && common(month_steps) != 0) print "month"
}
