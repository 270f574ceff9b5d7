#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The game's page in Debian's headless Chromium, driven over the DevTools protocol: what it
shows (pixel for pixel against the pictures the headless console's screens give through the same
frame -> pixels code), whole games with keys and with taps, a tone, the question file kept in the
browser, a bad file, a second tab, and the single-file page from disk.

Usage: web_test.py --web BUILD-WEB --bin HOST-BIN CASE   (CASE: one of CASES below)
Each case starts browsers of its own on fresh profiles and serves the page on a free port."""
import argparse
import fcntl
import functools
import http.server
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

ARGS = None
CASES = {}

# One question, so that the draw is the same in the page and on the headless console.
ONE_QUESTION_CSV = (
    'question,answer_a,answer_b,answer_c,answer_d,correct,category\n'
    '"Which colour has the sky on a clear day?",Green,Red,Blue,Yellow,C,5\n')
TWO_QUESTIONS_CSV = ONE_QUESTION_CSV + (
    '"How many legs has a spider?",Six,Eight,Ten,Four,B,5\n')


def case(fn):
    CASES[fn.__name__] = fn
    return fn


class Server:
    """The build folder served over HTTP on a free port, as any static server would."""

    def __init__(self, folder):
        handler = functools.partial(Quiet, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.url = 'http://127.0.0.1:%d/' % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        if self.httpd is None:
            return
        self.httpd.shutdown()
        self.httpd.server_close()
        self.httpd = None


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Work:
    """A temporary folder for a case's files, removed at the end."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='zt-web-test-')

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        mode = 'wb' if isinstance(data, bytes) else 'w'
        with open(self.path(name), mode) as f:
            f.write(data)
        return self.path(name)

    def question_file(self, name, csv_text):
        """A question file made by the question-library tool from CSV text."""
        src = self.write(name + '.csv', csv_text)
        out = self.path(name)
        subprocess.run([os.path.join(ARGS.bin, 'zunktriv-lib'), 'import', src, '-o', out,
                        '--force'], check=True, capture_output=True)
        return out

    def reference(self, question_file, keys, held=False):
        """The pictures and texts of the screens at each key wait of a game with `keys` on a copy
        of `question_file`; with `held`, while another program holds the copy."""
        out = tempfile.mkdtemp(prefix='ref-', dir=self.dir)
        copy = os.path.join(out, os.path.basename(question_file))
        shutil.copy(question_file, copy)
        with open(copy, 'rb') as other:
            if held:
                fcntl.flock(other, fcntl.LOCK_EX)
            subprocess.run([os.path.join(ARGS.bin, 'zt-web-reference'),
                            os.path.join(ARGS.assets, 'glyphs.bin'), copy, out] + keys,
                           check=True, capture_output=True)
        return Reference(out)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Reference:
    def __init__(self, folder):
        self.folder = folder

    def pictures(self, wait):
        out = []
        for phase in range(4):
            with open(os.path.join(self.folder, 'wait-%d-%d.rgb' % (wait, phase)), 'rb') as f:
                out.append(f.read())
        return out

    def text(self, wait):
        with open(os.path.join(self.folder, 'wait-%d.txt' % wait), encoding='utf-8') as f:
            return f.read()


def differing_pixels(a, b):
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])


def assert_shows(page, reference, wait, what):
    """The canvas shows, pixel for pixel, the reference picture of key wait `wait` in one of the
    blink and cursor phases (the page's phase runs on its own clock)."""
    pictures = reference.pictures(wait)
    deadline = time.monotonic() + 5
    while True:
        canvas = page.canvas_rgb()
        if canvas in pictures:
            return
        if time.monotonic() > deadline:
            best = min(differing_pixels(canvas, p) for p in pictures)
            raise AssertionError('%s: the canvas differs from the headless console\'s picture '
                                 'in %d of 288000 pixels' % (what, best))
        time.sleep(0.03)


def assert_blinks(page, reference, wait):
    """The canvas shows the blinking cells of key wait `wait` in both phases of the VGA's blink,
    at its rate (16 of every 32 frames at 70 Hz: about 0.23 s each)."""
    pictures = reference.pictures(wait)
    assert pictures[0] != pictures[1], 'nothing blinks at key wait %d' % wait
    seen = set()
    deadline = time.monotonic() + 3
    while seen != {True, False} and time.monotonic() < deadline:
        canvas = page.canvas_rgb()
        for phase, picture in enumerate(pictures):
            if canvas == picture:
                seen.add(phase & 1 == 0)
    assert seen == {True, False}, 'the blinking cells showed only %s' % seen


def open_page(browser, url, width=720, height=400):
    page = browser.new_page(width, height)
    page.go(url)
    return page


def open_file(page, path, waits_before):
    """Opens a question file with the page's file picker; waits until the game that the page
    started on it waits for its first key, or the page said why it did not open it."""
    page.eval('document.getElementById("status").textContent = ""')
    page.set_file('#picker', path)
    page.wait_for('(() => { const s = document.getElementById("status").textContent;'
                  ' return s.includes("not opened") || (s.startsWith("Now playing")'
                  ' && ZT.waits > %d && ZT.waiting); })()' % waits_before, 30,
                  'the page to take the file')
    return status(page)


def status(page):
    return page.eval('document.getElementById("status").textContent')


def stored_file(page):
    return bytes(page.eval('Array.from(ZT.storedFile())'))


def marks(dbf):
    """The VIEWED field of every record of a question file, in record order."""
    count, header, record = struct.unpack_from('<IHH', dbf, 4)
    at = 32
    offset = 1
    viewed = None
    while dbf[at] != 0x0D:
        name = dbf[at:at + 11].split(b'\0')[0].decode('ascii')
        length = dbf[at + 16]
        if name == 'VIEWED':
            viewed = (offset, length)
        offset += length
        at += 32
    return [dbf[header + i * record + viewed[0]:header + i * record + viewed[0] + viewed[1]]
            .decode('ascii') for i in range(count)]


def answer_row(text, answer):
    for row, line in enumerate(text.split('\n')):
        if answer in line:
            return row, line.index(answer)
    raise AssertionError('no "%s" on the screen:\n%s' % (answer, text))


def game_over(page):
    page.wait_for('document.getElementById("status").textContent.includes("The game is over")',
                  30, 'the end of the game')


@case
def pixels(work, server):
    """The category panel, a question, a verdict and the score report, pixel for pixel."""
    one = work.question_file('one.dat', ONE_QUESTION_CSV)
    keys = ['x', 'Enter', 'Space', 'Esc', 'q']
    ref = work.reference(one, keys)
    with cdp.Browser() as browser:
        page = open_page(browser, server.url)
        page.wait_key_wait(1)
        assert open_file(page, one, 1) == 'Now playing one.dat.', status(page)
        first = page.waits()
        names = ['the category panel', 'a question', 'the verdict', 'the question again',
                 'the score report']
        for i, name in enumerate(names):
            page.wait_key_wait(first + i)
            assert_shows(page, ref, i + 1, name)
            if name == 'the verdict':
                assert_blinks(page, ref, i + 1)
            page.key(keys[i] if len(keys[i]) == 1 else {'Esc': 'Escape', 'Space': ' '}.get(
                keys[i], keys[i]))
        game_over(page)


@case
def keys_game(work, server):
    """A whole game on the demo set with the keyboard: two questions, the report, and Q; the
    page asks for nothing but its own files."""
    with cdp.Browser() as browser:
        page = browser.new_page()
        page.send('Network.enable')
        page.go(server.url)
        page.wait_key_wait(1)
        before = marks(stored_file(page))
        page.key('a')              # the category panel
        page.wait_key_wait(2)
        page.key('ArrowDown')      # the light bar to B
        page.wait_key_wait(3)
        page.key('Enter')          # chosen
        page.wait_key_wait(4)
        page.key('x')              # only Space goes on from the verdict
        page.wait_key_wait(5)
        page.key(' ')
        page.wait_key_wait(6)
        page.key('End')            # the light bar to D
        page.wait_key_wait(7)
        page.key('Enter')
        page.wait_key_wait(8)
        page.key(' ')
        page.wait_key_wait(9)
        page.key('Escape')         # the third question given back: the score report
        page.wait_key_wait(10)
        page.key('q')
        game_over(page)
        # F11 switches the page to full screen and back; the game does not see it.
        page.key('F11')
        page.wait_for('document.fullscreenElement !== null', 10, 'full screen')
        page.key('F11')
        page.wait_for('document.fullscreenElement === null', 10, 'the page again')
        assert page.eval('ZT.waiting && ZT.waits') == 11
        after = marks(stored_file(page))
        assert after.count('Y') == before.count('Y') + 2, (before.count('Y'), after.count('Y'))
        assert stored_file(page)[0] == 0xFD  # locked again, as the game leaves it
        page.wait_for('ZT.savedStamp.length > 0 && ZT.saves >= 3')
        # Between games, the Demo set button puts the demo set in place (the marks gone) and
        # starts a game on it, which plays.
        page.click_element('#demo')
        page.wait_key_wait(12)
        assert status(page) == 'Now playing ZUNKTRIV.dat.', status(page)
        assert marks(stored_file(page)).count('Y') == 0
        page.key('a')
        page.wait_key_wait(13)
        assert marks(stored_file(page)).count('Y') == 1
        asked = sorted({e['params']['request']['url'] for e in browser.events
                        if e.get('method') == 'Network.requestWillBeSent'})
        files = [server.url + f for f in ('', 'sw.js', 'zunktriv.js', 'zunktriv.wasm')]
        assert set(files) - {server.url + 'sw.js'} <= set(asked) <= set(files), asked


@case
def taps_game(work, server):
    """A whole game with taps: a tap lights an answer, a second tap chooses it, and the page's
    buttons give Space, Esc and Q."""
    one = work.question_file('one.dat', ONE_QUESTION_CSV)
    ref = work.reference(one, ['x', 'Down', 'Down', 'Enter', 'Space', 'Esc', 'q'])
    with cdp.Browser() as browser:
        page = open_page(browser, server.url, 720, 700)
        page.wait_key_wait(1)
        open_file(page, one, 1)
        first = page.waits()
        page.tap(12, 40)                     # any tap goes on from the category panel
        page.wait_key_wait(first + 1)
        assert_shows(page, ref, 2, 'the question')
        row, col = answer_row(ref.text(2), 'Blue')
        page.tap(row, col + 1)               # lights C
        page.wait_key_wait(first + 2)
        assert_shows(page, ref, 4, 'the light bar on C')
        page.tap(row, col + 2)               # chooses C
        page.wait_key_wait(first + 3)
        assert_shows(page, ref, 5, 'the verdict')
        page.click_element('button[data-key=" "]')
        page.wait_key_wait(first + 4)
        page.click_element('button[data-key="Escape"]')
        page.wait_key_wait(first + 5)
        assert_shows(page, ref, 7, 'the score report')
        page.click_element('button[data-key="q"]')
        game_over(page)
        # The keyboard focus stayed on the canvas.
        assert page.eval('document.activeElement.id') == 'screen'


@case
def tone(work, server):
    """The verdicts' tones: the exact frequencies and lengths, played as square waves once a key
    started the audio."""
    two = work.question_file('two.dat', TWO_QUESTIONS_CSV)
    with cdp.Browser() as browser:
        page = open_page(browser, server.url)
        page.wait_key_wait(1)
        assert page.eval('ZT.audioState()') == 'none'   # nothing before the first key
        open_file(page, two, 1)
        first = page.waits()
        page.key('a')
        page.wait_key_wait(first + 1)
        assert page.eval('ZT.audioState()') == 'running', page.eval('ZT.audioState()')
        page.eval('ZT.tones.length = 0')
        page.key('Enter')  # answer A: wrong for both questions
        page.wait_key_wait(first + 2)
        tones = page.eval('ZT.tones')
        tick = 1 / 18.2
        assert [(t['hz'], round(t['seconds'] / tick)) for t in tones] == [(164, 4), (130, 1)], tones
        for t in tones:
            heard = page.eval('ZT.measureTone(%d, %r)' % (t['hz'], t['seconds']))
            assert abs(heard['hz'] - t['hz']) / t['hz'] < 0.01, (t, heard)
            assert abs(heard['seconds'] - t['seconds']) < 0.002, (t, heard)
        # The mute switch is remembered.
        page.click_element('#mute')
        assert page.eval('ZT.muted') is True
        page.reload()
        page.wait_key_wait(1)
        assert page.eval('ZT.muted && document.getElementById("mute").checked') is True


@case
def marks_kept(work, server):
    """The marks survive a reload and a new browser on the same profile, and the next visit
    asks a question not asked before."""
    profile = tempfile.mkdtemp(prefix='zt-web-profile-', dir=work.dir)
    with cdp.Browser(profile) as browser:
        page = open_page(browser, server.url)
        page.wait_key_wait(1)
        page.key('a')
        page.wait_key_wait(2)
        page.key('Enter')
        page.wait_key_wait(3)   # the verdict: the question is marked, and kept
        page.wait_for('ZT.saves > 0')
        asked = marks(stored_file(page))
        assert asked.count('Y') == 1
        page.reload()
        page.wait_key_wait(1)
        assert marks(stored_file(page)) == asked
    with cdp.Browser(profile) as browser:
        page = open_page(browser, server.url)
        page.wait_key_wait(1)
        assert marks(stored_file(page)) == asked
        page.key('a')
        page.wait_key_wait(2)
        page.key('Enter')
        page.wait_key_wait(3)
        now = marks(stored_file(page))
        assert now.count('Y') == 2
        assert all(now[i] == 'Y' for i, m in enumerate(asked) if m == 'Y')


@case
def open_and_save(work, server):
    """Opening and saving question files: a file the game cannot play gets the game's own
    message and the stored file stays as it was; a CSV file with a fault gets the tool's message;
    a CSV file dropped on the page and an Open Trivia Database JSON file are imported and played;
    Save question file downloads the stored file's bytes."""
    bad = work.write('broken.dat', b'this is no table of any kind' * 4)
    ref = work.reference(bad, ['x', 'Esc'])
    alert = ' '.join(re.sub(r'[\u2500-\u257f\u2580-\u259f|]', ' ', ref.text(2)).split())
    bad_csv = work.write('faulty.csv', 'question,answer_a\n"unclosed\n')
    tool = subprocess.run([os.path.join(ARGS.bin, 'zunktriv-lib'), 'import', bad_csv, '-o',
                           work.path('faulty.dat')], capture_output=True, text=True)
    assert tool.returncode != 0
    good_csv = work.write('mine.csv', TWO_QUESTIONS_CSV)
    with cdp.Browser() as browser:
        page = open_page(browser, server.url)
        page.wait_key_wait(1)
        page.key('a')
        page.wait_key_wait(2)
        page.key('Enter')
        page.wait_key_wait(3)
        before = stored_file(page)
        said = open_file(page, bad, 3)
        message = said.split('\n')[0]
        assert message.startswith('broken.dat: '), said
        assert ' '.join(message.split()) in alert, (message, alert)
        assert 'your question file is as it was' in said
        assert stored_file(page) == before
        # The game goes on where it was: Space at the verdict gives the next question.
        assert page.eval('ZT.waiting && ZT.waits') == 3
        page.key(' ')
        page.wait_key_wait(4)
        before = stored_file(page)
        said = open_file(page, bad_csv, page.waits())
        assert said.split('\n')[0] in tool.stderr, (said, tool.stderr)
        assert stored_file(page) == before
        # Dropped on the page, a good CSV file is imported and played.
        waits = page.waits()
        page.eval('document.getElementById("status").textContent = ""')
        page.drop_file(good_csv)
        page.wait_for('document.getElementById("status").textContent.startsWith("Now playing")'
                      ' && ZT.waiting && ZT.waits > %d' % waits, 30, 'the dropped file')
        assert status(page) == 'Now playing mine.csv.', status(page)
        assert marks(stored_file(page)) == ['N', 'N']
        # Open Trivia Database JSON, through the tool's import: its multiple-choice questions.
        sample = os.path.join(ARGS.source, 'tests', 'tools', 'data', 'opentdb_sample.json')
        said = open_file(page, sample, page.waits())
        assert said == 'Now playing opentdb_sample.json.', said
        assert marks(stored_file(page)) == ['N', 'N', 'N']
        # Save question file: a download of the stored file's very bytes.
        # The count is read before the key: the game may take the key before a later read.
        waits = page.waits()
        page.key('a')
        page.wait_key_wait(waits + 1)
        downloads = work.path('downloads')
        os.mkdir(downloads)
        browser.send('Browser.setDownloadBehavior', {'behavior': 'allow',
                                                     'downloadPath': downloads})
        page.click_element('#save')
        saved = os.path.join(downloads, 'ZUNKTRIV.dat')
        deadline = time.monotonic() + 10
        while not os.path.exists(saved) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        with open(saved, 'rb') as f:
            assert f.read() == stored_file(page)
        assert marks(stored_file(page)).count('Y') == 1


@case
def second_tab(work, server):
    """A second tab on the same stored file finds it in use, as a second game on the same file
    does; once the first tab is gone, the second plays."""
    # What the game shows for a question file that another program holds.
    ref = work.reference(os.path.join(ARGS.assets, 'ZUNKTRIV.dat'), ['x', 'Esc'], held=True)
    assert 'in use' in ref.text(2), ref.text(2)
    with cdp.Browser() as browser:
        first = open_page(browser, server.url)
        first.wait_key_wait(1)
        second = open_page(browser, server.url)
        second.wait_key_wait(1)
        assert 'open in another tab' in status(second), status(second)
        second.key('a')
        second.wait_key_wait(2)
        assert_shows(second, ref, 2, 'the alert box of a question file in use')
        assert second.eval('ZT.lockHeld') is False
        # The first tab plays a question meanwhile; once it is gone, Retry plays on the file as
        # the first tab left it.
        first.key('a')
        first.wait_key_wait(2)
        first.key('Enter')
        first.wait_key_wait(3)
        first.wait_for('ZT.saves > 0')
        assert marks(stored_file(first)).count('Y') == 1
        first.close()
        second.wait_for('navigator.locks.query().then((s) => s.held.length === 0)')
        second.key('r')   # Retry
        second.wait_key_wait(3)
        assert second.eval('ZT.lockHeld') is True
        assert marks(stored_file(second)).count('Y') == 2  # the first tab's, and a new one


@case
def offline(work, server):
    """Once loaded from a server, the page loads and plays again with the server gone (its
    service worker kept its files)."""
    del work
    with cdp.Browser() as browser:
        page = open_page(browser, server.url)
        page.wait_key_wait(1)
        page.wait_for('navigator.serviceWorker.ready.then(() => caches.keys()).then((names) =>'
                      ' Promise.all(names.map((n) => caches.open(n).then((c) => c.keys()))))'
                      '.then((lists) => lists.some((l) => l.length >= 4))', 30, 'the kept files')
        server.close()
        page.close()
        # A new tab, with the browser's HTTP cache off: only the service worker has the files.
        page = browser.new_page()
        page.send('Network.enable')
        page.send('Network.setCacheDisabled', {'cacheDisabled': True})
        page.go(server.url)
        page.wait_key_wait(1)
        page.key('a')
        page.wait_key_wait(2)
        assert marks(stored_file(page)).count('Y') == 1


@case
def file_url(work, server):
    """The single-file page plays when opened from disk, with nothing served."""
    del server
    with cdp.Browser() as browser:
        page = open_page(browser, 'file://' + os.path.join(ARGS.web, 'zunktriv.html'))
        page.wait_key_wait(1)
        page.key('a')
        page.wait_key_wait(2)
        page.key('Enter')
        page.wait_key_wait(3)
        assert marks(stored_file(page)).count('Y') == 1
        assert page.eval('document.activeElement.id') == 'screen'
        # The 720x400 picture at the 4:3 shape: a whole multiple of 720x540 where one fits, the
        # largest 4:3 rectangle where none does.
        for (w, h), shown in (((1500, 1200), [1440, 1080]), ((800, 700), [720, 540]),
                              ((400, 800), [384, 288])):
            page.send('Emulation.setDeviceMetricsOverride',
                      {'width': w, 'height': h, 'deviceScaleFactor': 1, 'mobile': False})
            page.wait_for('(() => { const r = document.getElementById("screen")'
                          '.getBoundingClientRect(); return r.width === %d && r.height === %d; })()'
                          % tuple(shown), 5, 'the canvas at %dx%d in %dx%d' % (*shown, w, h))
        assert page.eval('getComputedStyle(document.getElementById("screen")).imageRendering')\
            in ('pixelated', 'crisp-edges')


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument('--web', required=True)
    ap.add_argument('--bin', required=True)
    ap.add_argument('--assets', required=True)
    ap.add_argument('--source', required=True)
    ap.add_argument('case', choices=sorted(CASES))
    ARGS = ap.parse_args()
    ARGS.web = os.path.abspath(ARGS.web)
    work = Work()
    server = Server(ARGS.web)
    try:
        CASES[ARGS.case](work, server)
    finally:
        server.close()
        work.close()
    print('web_test %s: passed' % ARGS.case)


if __name__ == '__main__':
    main()
