# SPDX-License-Identifier: MIT
"""Debian's headless Chromium driven over the DevTools protocol, for the page's tests and
benchmarks: a browser of its own on a fresh profile (or a given one), a free port chosen by the
browser itself (--remote-debugging-port=0, read back from DevToolsActivePort), and pages driven
through flattened target sessions on the one browser connection."""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time

import websocket

CHROMIUM = shutil.which('chromium') or '/usr/bin/chromium'

FLAGS = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--no-default-browser-check', '--mute-audio', '--remote-debugging-port=0']


class Timeout(AssertionError):
    pass


class Browser:
    """A headless Chromium on `profile` (a fresh temporary one when None; removed on close)."""

    def __init__(self, profile=None):
        self.own_profile = profile is None
        self.profile = profile or tempfile.mkdtemp(prefix='zt-web-profile-')
        flags = list(FLAGS) + ['--user-data-dir=' + self.profile]
        if os.geteuid() == 0:
            flags.append('--no-sandbox')  # Chromium's sandbox refuses to run as root
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        if os.path.exists(port_file):
            os.unlink(port_file)
        self.proc = subprocess.Popen([CHROMIUM] + flags + ['about:blank'],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        lines = []
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError('chromium ended at start (status %d)' % self.proc.returncode)
            try:
                with open(port_file) as f:
                    lines = f.read().split('\n')
                if len(lines) >= 2 and lines[1]:
                    break
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        else:
            self.proc.kill()
            raise RuntimeError('chromium gave no DevTools port within 30 s')
        self.ws = websocket.create_connection('ws://127.0.0.1:%s%s' % (lines[0], lines[1]),
                                              suppress_origin=True, timeout=60)
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None, timeout=60):
        self.next_id += 1
        mid = self.next_id
        message = {'id': mid, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        self.ws.send(json.dumps(message))
        deadline = time.monotonic() + timeout
        while True:
            self.ws.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                reply = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                raise Timeout('no answer to %s within %d s' % (method, timeout))
            if reply.get('id') == mid:
                if 'error' in reply:
                    raise RuntimeError('%s: %s' % (method, reply['error']))
                return reply.get('result', {})
            if 'method' in reply:
                self.events.append(reply)
                del self.events[:-2000]

    def new_page(self, width=720, height=400):
        target = self.send('Target.createTarget', {'url': 'about:blank'})['targetId']
        session = self.send('Target.attachToTarget',
                            {'targetId': target, 'flatten': True})['sessionId']
        return Page(self, target, session, width, height)

    def close(self):
        try:
            self.send('Browser.close', timeout=10)
        except Exception:  # noqa: BLE001 - a browser that is gone is closed
            pass
        try:
            self.ws.close()
        except Exception:  # noqa: BLE001
            pass
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        if self.own_profile:
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# The DOM key values the tests press, with their key codes and the text they type.
NAMED_KEYS = {
    'Enter': (13, '\r'), 'Escape': (27, ''), 'ArrowUp': (38, ''), 'ArrowDown': (40, ''),
    'ArrowLeft': (37, ''), 'ArrowRight': (39, ''), 'Home': (36, ''), 'End': (35, ''),
    'Tab': (9, ''), 'F11': (122, ''),
}


class Page:
    def __init__(self, browser, target, session, width, height):
        self.browser = browser
        self.target = target
        self.session = session
        self.send('Page.enable')
        self.send('Runtime.enable')
        self.send('Emulation.setFocusEmulationEnabled', {'enabled': True})
        self.send('Emulation.setDeviceMetricsOverride',
                  {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False})

    def send(self, method, params=None, timeout=60):
        return self.browser.send(method, params, self.session, timeout)

    def go(self, url, ready='typeof ZT === "object"'):
        self.send('Page.navigate', {'url': url})
        self.wait_for('document.readyState === "complete" && (%s)' % ready)

    def reload(self):
        self.send('Page.reload', {'ignoreCache': False})
        time.sleep(0.2)
        self.wait_for('document.readyState === "complete" && typeof ZT === "object"')

    def eval(self, expression, timeout=60):
        r = self.send('Runtime.evaluate', {'expression': expression, 'awaitPromise': True,
                                           'returnByValue': True}, timeout)
        if 'exceptionDetails' in r:
            raise RuntimeError('%s: %s' % (expression, r['exceptionDetails']))
        return r['result'].get('value')

    def wait_for(self, expression, timeout=30, what=None):
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.eval(expression)
            except RuntimeError:
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                raise Timeout('waited %d s for %s' % (timeout, what or expression))
            time.sleep(0.02)

    def waits(self):
        return self.eval('ZT.waits')

    def wait_key_wait(self, count, timeout=30):
        """Waits until the game waits for a key for the `count`th time since the page loaded."""
        return self.wait_for('ZT.waiting && ZT.waits === %d' % count, timeout,
                             'key wait %d (now %s)' % (count, self.eval('ZT.waits')))

    def key(self, key):
        """Presses and lets go of a key, as the keyboard sends it to the focused canvas."""
        code, text = NAMED_KEYS.get(key, (ord(key.upper()[0]) if len(key) == 1 else 0, key))
        down = {'type': 'keyDown', 'key': key, 'windowsVirtualKeyCode': code,
                'nativeVirtualKeyCode': code}
        if text:
            down['text'] = text
            down['unmodifiedText'] = text
        else:
            down['type'] = 'rawKeyDown'
        self.send('Input.dispatchKeyEvent', down)
        self.send('Input.dispatchKeyEvent', {'type': 'keyUp', 'key': key,
                                             'windowsVirtualKeyCode': code})

    def cell_point(self, row, col):
        """The page coordinates of the middle of a cell of the canvas."""
        r = self.eval('(() => { const r = document.getElementById("screen")'
                      '.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()')
        return r[0] + (col + 0.5) * r[2] / 80, r[1] + (row + 0.5) * r[3] / 25

    def tap(self, row, col):
        """A touch on a cell of the canvas."""
        x, y = self.cell_point(row, col)
        point = [{'x': x, 'y': y}]
        self.send('Input.dispatchTouchEvent', {'type': 'touchStart', 'touchPoints': point})
        self.send('Input.dispatchTouchEvent', {'type': 'touchEnd', 'touchPoints': []})

    def click_element(self, selector):
        """A mouse click on the middle of an element of the page."""
        box = self.eval('(() => { const e = document.querySelector(%s);'
                        ' e.scrollIntoView({block: "center"}); const r = e.getBoundingClientRect();'
                        ' return [r.left + r.width / 2, r.top + r.height / 2]; })()'
                        % json.dumps(selector))
        for kind in ('mousePressed', 'mouseReleased'):
            self.send('Input.dispatchMouseEvent', {'type': kind, 'x': box[0], 'y': box[1],
                                                   'button': 'left', 'clickCount': 1})

    def set_file(self, selector, path):
        """Gives the file input `selector` the file `path`, as the file picker does."""
        root = self.send('DOM.getDocument')['root']['nodeId']
        node = self.send('DOM.querySelector', {'nodeId': root, 'selector': selector})['nodeId']
        self.send('DOM.setFileInputFiles', {'nodeId': node, 'files': [path]})

    def drop_file(self, path, row=12, col=40):
        """Drags the file `path` onto a cell of the canvas and drops it there."""
        x, y = self.cell_point(row, col)
        data = {'items': [], 'files': [path], 'dragOperationsMask': 1}
        for kind in ('dragEnter', 'dragOver', 'drop'):
            self.send('Input.dispatchDragEvent', {'type': kind, 'x': x, 'y': y, 'data': data})

    def canvas_rgb(self):
        """The canvas's 720x400 pixels as RGB bytes, row by row."""
        data = self.eval('(() => { const c = document.getElementById("screen");'
                         ' const d = c.getContext("2d").getImageData(0, 0, 720, 400).data;'
                         ' let s = ""; for (let i = 0; i < d.length; i += 4)'
                         ' s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);'
                         ' return btoa(s); })()')
        return base64.b64decode(data)

    def screenshot(self, path):
        shot = self.send('Page.captureScreenshot', {'format': 'png'})
        with open(path, 'wb') as f:
            f.write(base64.b64decode(shot['data']))

    def close(self):
        self.browser.send('Target.closeTarget', {'targetId': self.target})
