"""A bar chart of ratios as plain SVG, in the standard library alone: one group of bars per set
of files, one bar per peer, each bar the program's time over that peer's, and the ratio 1.0
marked across the chart. bench/run-bench files --svg FILE draws its table with it."""

from xml.sax.saxutils import escape

COLOURS = ["#4e79a7", "#f28e2b", "#59a14f", "#b07aa1", "#9c755f"]


def ratio_chart(title, subtitles, groups, peers):
    """The SVG text, with `subtitles` as lines under the title. `groups` is a list of (set name,
    {peer: ratio}), where a ratio is one number or the numbers of several runs; `peers` the peers
    in the order of their bars and of the legend. A peer a set has no figure for gets no bar there.
    Where a peer's runs differ by more than 5 %, its bar reaches the highest and a mark across it,
    labelled, shows the lowest."""
    width = 760
    left, right = 60, 20
    # The legend, in as many rows as it takes.
    legend, x, row = [], left, 0
    for number, peer in enumerate(peers):
        if x + 17 + 7 * len(peer) > width - right and x > left:
            x, row = left, row + 1
        legend.append((x, row, number, peer))
        x += 40 + 7 * len(peer)
    top, bottom = 64 + 16 * len(subtitles), 50 + 18 * (row + 1)
    height = top + 250 + bottom
    groups = [(name, {peer: tuple(ratio) if isinstance(ratio, (tuple, list)) else (ratio,)
                      for peer, ratio in ratios.items()}) for name, ratios in groups]
    plot_width, plot_height = width - left - right, height - top - bottom
    highest = max([1.0] + [max(runs) for _, ratios in groups for runs in ratios.values()])
    scale_top = (int(highest * 5) + 1) / 5  # the next 0.2 above the highest bar or 1.0

    def y(ratio):
        return top + plot_height * (1 - ratio / scale_top)

    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
        'font-family="sans-serif" font-size="12">' % (width, height, width, height),
        '<rect width="100%" height="100%" fill="#ffffff"/>',
        '<text x="%d" y="24" font-size="15" font-weight="bold">%s</text>' % (left, escape(title)),
    ] + ['<text x="%d" y="%d" fill="#444444">%s</text>' % (left, 44 + 16 * number, escape(line))
         for number, line in enumerate(subtitles)]
    step = 0.2
    tick = 0.0
    while tick <= scale_top + 1e-9:
        parts.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#dddddd"/>'
                     % (left, width - right, y(tick), y(tick)))
        parts.append('<text x="%d" y="%.1f" text-anchor="end" fill="#444444">%.1f</text>'
                     % (left - 6, y(tick) + 4, tick))
        tick += step
    group_width = plot_width / len(groups)
    bar_width = min(36.0, group_width * 0.8 / len(peers))
    for number, (name, ratios) in enumerate(groups):
        present = [peer for peer in peers if peer in ratios]
        start = left + group_width * number + (group_width - bar_width * len(present)) / 2
        for place, peer in enumerate(present):
            x = start + bar_width * place
            runs = ratios[peer]
            ratio, lowest = max(runs), min(runs)
            parts.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s">'
                         '<title>%s, %s: %s</title></rect>'
                         % (x + 1, y(ratio), bar_width - 2, y(0) - y(ratio),
                            COLOURS[peers.index(peer) % len(COLOURS)], escape(name),
                            escape(peer), ", ".join("%.2f" % run for run in runs)))
            parts.append('<text x="%.1f" y="%.1f" text-anchor="middle" font-size="10">%.2f</text>'
                         % (x + bar_width / 2, y(ratio) - 4, ratio))
            if lowest < ratio * 0.95:
                parts.append('<line x1="%.1f" x2="%.1f" y1="%.1f" y2="%.1f" stroke="#222222" '
                             'stroke-width="2"/>' % (x + 1, x + bar_width - 1, y(lowest), y(lowest)))
                # Inside the bar under its mark where there is room, else above the mark.
                inside = y(0) - y(lowest) > 14
                parts.append('<text x="%.1f" y="%.1f" text-anchor="middle" font-size="10" fill="%s">'
                             '%.2f</text>' % (x + bar_width / 2,
                                              y(lowest) + 11 if inside else y(lowest) - 3,
                                              "#ffffff" if inside else "#222222", lowest))
        parts.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>'
                     % (left + group_width * (number + 0.5), height - bottom + 18, escape(name)))
    parts.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#c0392b" stroke-width="2" '
                 'stroke-dasharray="6 4"/>' % (left, width - right, y(1.0), y(1.0)))
    parts.append('<text x="%d" y="%.1f" text-anchor="end" fill="#c0392b">1.0: as fast as the '
                 'peer</text>' % (width - right - 4, y(1.0) - 6))
    parts.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#444444"/>'
                 % (left, width - right, y(0), y(0)))
    for x, row, number, peer in legend:
        legend_y = height - bottom + 34 + 18 * row
        parts.append('<rect x="%d" y="%d" width="12" height="12" fill="%s"/>'
                     % (x, legend_y, COLOURS[number % len(COLOURS)]))
        parts.append('<text x="%d" y="%d">%s</text>' % (x + 17, legend_y + 10, escape(peer)))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"
