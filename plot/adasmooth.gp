# Draws one run: the signal with both averages above, the local dispersion below.
# Called by adasmooth-plot, which sets: data_cmd, centred_cmd, adaptive_cmd,
# dispersion_cmd (the commands that give "x value" lines), out (the PNG file),
# and title_note (what was thinned, or empty).
set terminal pngcairo size 1400,900 enhanced font ",11"
set output out
set datafile separator whitespace
set multiplot layout 2,1 title "adasmooth: signal, centred and adaptive averages, local dispersion".title_note
set lmargin 12
set rmargin 4
set grid lc rgb "#dddddd"
set key top left opaque box

set ylabel "y"
set format x ""
set bmargin 1
plot data_cmd with points pt 7 ps 0.35 lc rgb "#a8c8e8" title "signal", \
     centred_cmd with lines lw 1.6 lc rgb "#e08020" title "centred average", \
     adaptive_cmd with lines lw 1.6 lc rgb "#c01818" title "adaptive average"

set format x "%g"
set tmargin 1
set bmargin 4
set xlabel "x"
set ylabel "local dispersion"
plot dispersion_cmd with lines lw 1.2 lc rgb "#207040" title "local dispersion"
unset multiplot
