# Draws one run: the signal with both averages above, the local dispersion below.
# Called by adasmooth-plot, which sets: signal_file, centred_file, adaptive_file,
# dispersion_file (files of "abscissa value" lines, or empty when a series has no
# point to draw), top_message and bottom_message (what a panel with nothing to
# draw says, or empty), x_range, top_y_range and bottom_y_range (a range such as
# "[0.99:1.01]" for an axis whose values are all one value, else empty; x_range
# always, the drawn stretch of x), x_label, x_time (1 when x is seconds from
# 1970 for a time axis) and x_format (the format of x's tic labels),
# signal_size and signal_colour (the
# signal's points), out (the PNG file) and title_note (the data file with N, M,
# Mmin, P and K, then the axis, the stretch and the thinning).
set terminal pngcairo size 1400,900 enhanced font ",11"
set output out
set datafile separator whitespace
if (x_time) { set xdata time; set timefmt "%s" }
set multiplot layout 2,1 title "adasmooth: signal, centred and adaptive averages, local dispersion".title_note noenhanced
set lmargin 12
# The legend stands right of the data, in a margin wide enough for it, the same
# in both panels so that their x axes line up.
set rmargin 28
set grid lc rgb "#dddddd"
set key outside right top box

# A panel with nothing to draw: its message in the middle of an empty frame.
# The plotted line lies below the frame, so nothing but the message shows.
empty_panel = 'set label 1 panel_message at graph 0.5, 0.5 center front noenhanced font ",14"; ' . \
  'unset key; set yrange [0:1]; set format y ""; plot -1 notitle; ' . \
  'unset label 1; set key; set autoscale y; set format y'

# The series are taken by name inside the plot command, so no file name is ever
# parsed as gnuplot text.
curves = ""
if (strlen(signal_file) > 0) curves = curves . \
  'signal_file using 1:2 with points pt 7 ps signal_size lc rgb signal_colour title "signal", '
if (strlen(centred_file) > 0) curves = curves . \
  'centred_file using 1:2 with lines lw 1.6 lc rgb "#e08020" title "centred average", '
if (strlen(adaptive_file) > 0) curves = curves . \
  'adaptive_file using 1:2 with lines lw 1.6 lc rgb "#c01818" title "adaptive average", '

set ylabel "y"
set format x ""
set bmargin 1
top_drawn = strlen(curves) > 0
if (strlen(x_range) > 0) { eval "set xrange " . x_range }
if (top_drawn) {
  if (strlen(top_y_range) > 0) { eval "set yrange " . top_y_range }
  eval "plot " . curves[1:strlen(curves) - 2]
  set autoscale y
} else {
  panel_message = top_message
  set xrange [0:1]
  eval empty_panel
}

if (x_time) { set format x x_format timedate } else { set format x x_format }
set tmargin 1
set bmargin 4
# File names are shown as written: no underscore turns into a subscript.
set xlabel x_label noenhanced
set ylabel "local dispersion"
if (strlen(dispersion_file) > 0) {
  if (!top_drawn && strlen(x_range) == 0) { set autoscale x }
  if (strlen(bottom_y_range) > 0) { eval "set yrange " . bottom_y_range }
  plot dispersion_file using 1:2 with lines lw 1.2 lc rgb "#207040" title "local dispersion"
} else {
  # The same stretch of x as the panel above, so that the two line up.
  if (top_drawn) { set xrange [GPVAL_X_MIN:GPVAL_X_MAX] }
  panel_message = bottom_message
  eval empty_panel
}
unset multiplot
