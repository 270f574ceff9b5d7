#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""bench_web: the browser page (build-web/) in Debian's headless Chromium over the DevTools
protocol: the page's load to its first frame on the canvas, a key to the canvas frame that shows
it, and the page's size gzipped, each against a baseline of the same run: a bare page that draws
a canvas from an inline script, the display's own frame interval, and the files' plain size.
Usage: bench_web --web BUILD-WEB (scripts/bench.sh runs it from build-bench/bench/)"""
import argparse
import gzip
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e',
                                'web'))
import cdp  # noqa: E402
import web_test  # noqa: E402

GROUP = '8 Browser page'
RUNS = 15

BARE_PAGE = '''<!DOCTYPE html><html><body><canvas id="c" width="720" height="400"></canvas>
<script>
const c = document.getElementById('c').getContext('2d');
const d = new ImageData(720, 400); d.data.fill(255);
c.putImageData(d, 0, 0);
window.firstFrameAt = performance.now();
</script></body></html>'''


def summary(measure, result, baseline, ratio, target, met):
    print('@@|%s|%s|%s|%s|%s|%s|%s' % (GROUP, measure, result, baseline, ratio, target, met))
    sys.stdout.flush()


def yes_no(met):
    return 'yes' if met else 'NO'


def first_frames(browser, url, expression):
    times = []
    for _ in range(RUNS):
        page = browser.new_page()
        page.go(url, 'true')
        times.append(page.wait_for(expression, 30))
        page.close()
    return times


def load_to_first_frame(browser, server, work):
    bare = os.path.join(work, 'bare.html')
    with open(bare, 'w') as f:
        f.write(BARE_PAGE)
    bare_server = web_test.Server(work)
    try:
        bare_served = first_frames(browser, bare_server.url + 'bare.html', 'window.firstFrameAt')
    finally:
        bare_server.close()
    bare_file = first_frames(browser, 'file://' + bare, 'window.firstFrameAt')
    served = first_frames(browser, server.url, 'ZT.firstFrameAt')
    single = first_frames(browser, 'file://' + os.path.join(ARGS.web, 'zunktriv.html'),
                          'ZT.firstFrameAt')
    for what, times, bare_times in (('served index.html', served, bare_served),
                                    ('zunktriv.html from disk', single, bare_file)):
        m = statistics.median(times)
        base = statistics.median(bare_times)
        print('load -> first frame, %s: median %.1f ms, first %.1f ms, max %.1f ms'
              % (what, m, times[0], max(times)))
        summary('page load -> first frame, %s, median of %d' % (what, RUNS), '%.1f ms' % m,
                '%.1f ms (bare canvas page)' % base, '%.2fx' % (m / base), '<= 100 ms',
                yes_no(m <= 100))


def key_to_frame(browser, server):
    page = browser.new_page()
    page.go(server.url)
    page.wait_key_wait(1)
    page.key('a')
    page.wait_key_wait(2)
    frame = page.eval('new Promise((done) => { const t = []; const step = (now) => {'
                      ' t.push(now); if (t.length < 61) requestAnimationFrame(step); else {'
                      ' const d = t.slice(1).map((v, i) => v - t[i]).sort((a, b) => a - b);'
                      ' done(d[30]); } }; requestAnimationFrame(step); })')
    drawn = []
    shown = []
    for i in range(60):
        waits = page.waits()
        shown_before = page.eval('ZT.shownAt')
        page.key('ArrowDown' if i % 2 == 0 else 'ArrowUp')
        page.wait_key_wait(waits + 1)
        page.wait_for('ZT.shownAt !== %r' % shown_before, 5)
        r = page.eval('[ZT.lastKeyAt, ZT.lastFrameAt, ZT.shownAt]')
        drawn.append(r[1] - r[0])
        shown.append(r[2] - r[0])
    d = statistics.median(drawn)
    s = statistics.median(shown)
    print('key -> canvas drawn: median %.2f ms, max %.2f ms; key -> display frame: median %.2f ms,'
          ' max %.2f ms; display frame %.2f ms' % (d, max(drawn), s, max(shown), frame))
    summary('key -> light bar drawn on the canvas, median of 60', '%.2f ms' % d,
            '%.2f ms (one display frame)' % frame, '%.2fx' % (d / frame), '-', '-')
    summary('key -> display frame showing it, median of 60', '%.2f ms' % s,
            '%.2f ms (one display frame)' % frame, '%.2fx' % (s / frame),
            'within one display frame', yes_no(s <= frame * 1.05))


def sizes():
    def gz(name):
        with open(os.path.join(ARGS.web, name), 'rb') as f:
            data = f.read()
        return len(data), len(gzip.compress(data, 9))
    parts = [gz(n) for n in ('index.html', 'zunktriv.js', 'zunktriv.wasm')]
    plain = sum(p[0] for p in parts)
    packed = sum(p[1] for p in parts)
    one_plain, one_packed = gz('zunktriv.html')
    for what, p, g in (('index.html + zunktriv.js + zunktriv.wasm', plain, packed),
                       ('zunktriv.html (one file)', one_plain, one_packed)):
        print('%s: %d bytes, %d gzipped' % (what, p, g))
        summary('page size gzipped, %s' % what, '%.0f KB' % (g / 1024),
                '%.0f KB (not compressed)' % (p / 1024), '%.2fx' % (g / p), '<= 1024 KB',
                yes_no(g <= 1024 * 1024))


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument('--web', required=True)
    ARGS = ap.parse_args()
    ARGS.web = os.path.abspath(ARGS.web)
    if not os.path.exists(os.path.join(ARGS.web, 'zunktriv.html')):
        sys.exit('bench_web: %s has no page (make web)' % ARGS.web)
    sizes()
    server = web_test.Server(ARGS.web)
    work = tempfile.mkdtemp(prefix='zt-bench-web-')
    try:
        with cdp.Browser() as browser:
            load_to_first_frame(browser, server, work)
        with cdp.Browser() as browser:
            key_to_frame(browser, server)
    finally:
        server.close()
        for name in os.listdir(work):
            os.unlink(os.path.join(work, name))
        os.rmdir(work)


if __name__ == '__main__':
    main()
