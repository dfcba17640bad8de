#!/usr/bin/Rscript
# Makes the fixture of the daily checks: data/daily_input.csv, a generated record of 32 days of
# 3-minute levels with known faults, and data/daily_expected.csv, what the sea level monitoring
# facility's own automatic_quality_control R scripts make of each of its UTC days.
#
# Usage (from this folder, with Debian's r-base-core):
#   Rscript make_daily_fixture.R REFERENCE_DIR
# REFERENCE_DIR holds the facility's scripts out_of_range.R, distinctness.R, shift.R,
# spikes_via_median.R, polyfitNoTests.R and spike_detect_spline_median.R. The last one was
# dropped from its public repository by the commit after ca041b6 ("add qc scripts"); take it
# from that commit. The scripts are sourced unchanged; the few functions of other R packages
# they call (dplyr, lubridate, matlib, caTools, none of them in r-base-core) are supplied below
# in base R with the meaning those packages give them. The scripts are never part of the
# program, nor committed here: only the two files this writes are.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript make_daily_fixture.R REFERENCE_DIR")
reference_dir <- args[1]

# --- what the scripts take from other packages, in base R ------------------------------------
shim <- new.env()
# dplyr
shim$mutate <- function(.data, ...) {
  exprs <- as.list(substitute(list(...)))[-1]
  for (name in names(exprs)) .data[[name]] <- eval(exprs[[name]], .data, parent.frame())
  .data
}
shim$filter <- function(.data, ...) {
  keep <- eval(substitute(list(...))[[2]], .data, parent.frame())
  .data[keep, , drop = FALSE]
}
shim$group_by <- function(.data, column) {
  attr(.data, "group") <- eval(substitute(column), .data, parent.frame())
  .data
}
shim$summarise <- function(.data, ...) {
  exprs <- as.list(substitute(list(...)))[-1]
  groups <- attr(.data, "group")
  out <- data.frame(group = sort(unique(groups)))
  for (name in names(exprs)) {
    out[[name]] <- sapply(out$group, function(g) {
      part <- .data[groups == g, , drop = FALSE]
      env <- list2env(as.list(part), parent = shim)
      env$n <- function() nrow(part)
      eval(exprs[[name]], env)
    })
  }
  out
}
shim$n_distinct <- function(x) length(unique(x))
shim$pull <- function(.data, column) .data[[deparse(substitute(column))]]
# lubridate
shim$date <- function(x) as.Date(x, tz = "UTC")
# matlib: the QR decomposition (Q with orthonormal columns, R upper triangular)
shim$QR <- function(X) {
  q <- qr(X)
  list(Q = qr.Q(q), R = qr.R(q))
}
# caTools: running mean and standard deviation over k values, centred (k even: k/2 before,
# k/2 - 1 after); endrule "func" recomputes the ends over the values the window still holds.
window_of <- function(n, k, i) {
  k2 <- k %/% 2
  max(1, i - k2):min(n, i + k - k2 - 1)
}
shim$runmean <- function(x, k) sapply(seq_along(x), function(i) mean(x[window_of(length(x), k, i)]))
shim$runsd <- function(x, k, center = NULL, endrule = "func") {
  k <- min(k, length(x))
  sapply(seq_along(x), function(i) sd(x[window_of(length(x), k, i)]))
}

reference <- new.env(parent = shim)
# "pkg::name" inside the scripts resolves to the supplied function of that name.
assign("::", function(pkg, name) get(as.character(substitute(name)), envir = shim), envir = shim)
for (f in c("out_of_range.R", "distinctness.R", "shift.R", "spikes_via_median.R",
            "polyfitNoTests.R", "spike_detect_spline_median.R"))
  sys.source(file.path(reference_dir, f), envir = reference)

# --- the generated record ----------------------------------------------------------------------
start <- 1798761600  # 2027-01-01T00:00:00Z
step <- 180
days <- 32
per_day <- 86400 / step
set.seed(20270101)
t <- start + step * (0:(days * per_day - 1))
hours <- (t - start) / 3600
level <- 1.5 + 0.25 * cos(2 * pi * hours / 12.4206 + 0.3) + 0.08 * cos(2 * pi * hours / 12 + 1.1) +
  0.06 * cos(2 * pi * hours / 23.9345 + 2.0) + 0.04 * cos(2 * pi * hours / 25.8193 + 0.7) +
  0.03 * sin(2 * pi * hours / 72) + runif(length(t), -0.003, 0.003)
day_of <- function(d) which(t >= start + 86400 * (d - 1) & t < start + 86400 * d)
at <- function(d, k) day_of(d)[k]
# Spikes of many sizes, alone and in pairs, at the ends of days too.
spikes <- list(c(17, 100, 0.2), c(17, 200, 0.25), c(17, 300, 0.3), c(17, 400, 0.4),
               c(18, 1, 0.3), c(18, 2, 0.2), c(18, 240, 1.0), c(18, 244, 0.3),
               c(19, 480, -0.3), c(19, 479, 0.25), c(20, 60, 0.2), c(20, 61, 0.2),
               c(20, 62, 0.2), c(21, 330, 3.0), c(21, 100, -0.2), c(21, 200, 0.16))
for (s in spikes) level[at(s[1], s[2])] <- level[at(s[1], s[2])] + s[3]
level[day_of(22)] <- level[day_of(22)] + 0.15   # the gauge's datum moved for a day
level[day_of(23)] <- level[day_of(23)] + 0.3
stuck <- day_of(24)
level[stuck] <- 1.40 + 0.001 * (seq_along(stuck) %% 4)  # a stuck sensor dithering by 1 mm
level <- round(level, 3)
keep <- rep(TRUE, length(t))
keep[day_of(25)[121:400]] <- FALSE  # a day 42 % complete
keep[day_of(26)[seq(1, per_day, 5)]] <- FALSE  # every fifth sample lost
keep[day_of(27)[-(1:100)]] <- FALSE  # 21 %
record <- data.frame(time = t[keep], level = level[keep])
writeLines(c("time,level", sprintf("%.0f,%.3f", record$time, record$level)), "data/daily_input.csv")

# --- each day as the facility's scripts judge it -----------------------------------------------
record <- read.csv("data/daily_input.csv")
record$time <- as.POSIXct(record$time, origin = "1970-01-01", tz = "UTC")
record$slevel <- record$level
record$day <- as.numeric(record$time) %/% 86400
lines <- character(0)
for (d in sort(unique(record$day))) {
  data <- record[record$day == d, c("time", "slevel")]
  month <- record[record$day >= d - 29 & record$day < d, c("time", "slevel")]
  month_days <- length(unique(record$day[record$day >= d - 29 & record$day < d]))
  range <- reference$calculate_out_of_range(data)
  distinct <- reference$calculate_distinctness(data)$result * nrow(data)
  shift <- reference$calculate_shift(data, month)
  spike <- reference$calculate_spikes_via_median(data)$result
  spike_times <- as.numeric(data$time[spike])
  lines <- c(lines, paste(format(as.Date(data$time[1], tz = "UTC")), nrow(data),
                          round(distinct), sum(range$result), month_days,
                          sprintf("%.12f", shift$calculation_parameters$q_msl),
                          as.integer(shift$result), length(spike_times),
                          paste(sprintf("%.0f", spike_times), collapse = ";"), sep = ","))
}
writeLines(c("date,samples,distinct,out_of_range_count,month_days,mean_quantile,shift,spike_count,spike_times",
             lines), "data/daily_expected.csv")
