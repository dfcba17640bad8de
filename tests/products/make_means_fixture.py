#!/usr/bin/python3
"""Makes data/means_2026.csv: daily and monthly means of a synthetic year of hourly levels,
computed with numpy alone, to check the program's daily and monthly means against.

Run once from this folder (python3 make_means_fixture.py); the output is committed. The level
is SyntheticLevel below, the same formula the test evaluates; hours in GAPS have no value."""

import numpy as np

GAPS = [(1000, 1005), (3000, 3300), (6000, 6031), (8000, 8001)]
HOURS = 8760  # 2026


def synthetic_level(h):
    tau = 2 * np.pi
    return (2.0
            + 1.2 * np.cos(tau * h / 12.4206012 + 0.3)
            + 0.4 * np.cos(tau * h / 12.0 + 1.1)
            + 0.15 * np.cos(tau * h / 23.9344697 + 0.7)
            + 0.12 * np.cos(tau * h / 25.8193417 + 2.0)
            + 0.03 * np.cos(tau * h / 6.2103006 + 0.4)
            + 0.1 * np.sin(tau * h / (24 * 365.25))
            + 0.05 * np.sin(tau * h / (24 * 14.765)))


def main():
    h = np.arange(HOURS, dtype=float)
    level = synthetic_level(h)
    for a, b in GAPS:
        level[a:b] = np.nan
    # Padded with gaps on both sides so every day's window fits.
    pad = 72
    padded = np.concatenate([np.full(pad, np.nan), level, np.full(pad, np.nan)])

    x0_half = np.array([0, 2, 1, 1, 2, 0, 1, 1, 0, 2, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1], float)
    x0 = np.concatenate([x0_half[:0:-1], x0_half])
    m = np.arange(-59, 60)
    f119 = np.sinc(m / 60.0) * np.hamming(121)[1:-1]

    days = HOURS // 24
    rows = []
    daily_119 = np.full(days, np.nan)
    for d in range(days):
        noon = pad + 24 * d + 12
        win = padded[noon - 19:noon + 20]
        used = x0 != 0
        x0_mean = np.nan if np.isnan(win[used]).any() else np.sum(x0[used] * win[used]) / 30.0
        win = padded[noon - 59:noon + 60]
        ok = ~np.isnan(win)
        f_mean = np.sum(f119[ok] * win[ok]) / np.sum(f119[ok]) if ok.sum() >= 108 else np.nan
        daily_119[d] = f_mean
        date = np.datetime64('2026-01-01') + np.timedelta64(d, 'D')
        rows.append('daily,%s,%s,%s' % (date, fmt(x0_mean), fmt(f_mean)))

    dates = np.datetime64('2026-01-01') + np.arange(days).astype('timedelta64[D]')
    months = dates.astype('datetime64[M]')
    for month in np.unique(months):
        sel = months == month
        have = daily_119[sel][~np.isnan(daily_119[sel])]
        missing = sel.sum() - have.size
        mean = have.mean() if have.size and missing <= 7 else np.nan
        rows.append('monthly,%s,%s,%d' % (month, fmt(mean), have.size))

    with open('data/means_2026.csv', 'w') as f:
        f.write('# kind,date,value (X0 for daily, mean for monthly),value (119 h for daily; '
                'days for monthly)\n')
        f.write('\n'.join(rows) + '\n')


def fmt(x):
    return '' if np.isnan(x) else '%.9f' % x


if __name__ == '__main__':
    main()
