#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the game's page into the build folder: index.html, which loads zunktriv.js (and it
zunktriv.wasm) beside it, with sw.js, its service worker, and zunktriv.html, the same page in one file that plays when opened
from disk: the program inline and its WebAssembly as base64, handed to the loader as
Module.wasmBinary so that nothing is fetched."""
import argparse
import base64
import hashlib
import html
import pathlib
import sys


def inline_script(text, what):
    # A script element ends at the first "</script"; the program must not hold one.
    if '</script' in text.lower():
        sys.exit(f'make_page.py: {what} holds "</script", which would end the page\'s script')
    return text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--page', required=True, help='the folder of index.html, page.js, style.css')
    ap.add_argument('--build', required=True, help='the folder of zunktriv.js and zunktriv.wasm')
    ap.add_argument('--notice', required=True, help="the screen font's licence notice")
    ap.add_argument('--version', required=True)
    a = ap.parse_args()
    page = pathlib.Path(a.page)
    build = pathlib.Path(a.build)
    template = (page / 'index.html').read_text(encoding='utf-8')
    notice = pathlib.Path(a.notice).read_text(encoding='utf-8', errors='replace')
    common = {
        '{{STYLE}}': (page / 'style.css').read_text(encoding='utf-8'),
        '{{PAGE}}': inline_script((page / 'page.js').read_text(encoding='utf-8'), 'page.js'),
        '{{NOTICE}}': html.escape(notice),
        '{{VERSION}}': html.escape(a.version),
    }

    def fill(program):
        out = template
        for key, value in common.items():
            out = out.replace(key, value)
        return out.replace('{{PROGRAM}}', program)

    js = (build / 'zunktriv.js').read_text(encoding='utf-8')
    wasm = (build / 'zunktriv.wasm').read_bytes()
    # Served, the page keeps its files with a service worker (sw.js) to load again offline; the
    # worker's cache is named after the build, so that a new build replaces it.
    register = ('<script>\nif (\'serviceWorker\' in navigator && location.protocol.startsWith(\'http\'))'
                ' navigator.serviceWorker.register(\'sw.js\').catch(() => {});\n</script>\n')
    (build / 'index.html').write_text(fill(register + '<script src="zunktriv.js"></script>'),
                                      encoding='utf-8')
    build_id = hashlib.sha256(wasm + js.encode('utf-8')).hexdigest()[:16]
    (build / 'sw.js').write_text((page / 'sw.js').read_text(encoding='utf-8')
                                 .replace('{{BUILD}}', build_id), encoding='utf-8')
    wasm64 = base64.b64encode(wasm).decode('ascii')
    # A plain loop decodes the base64 text several times faster than Uint8Array.from with a
    # function per byte.
    single = ('<script>\n(() => {\n'
              f'  const text = atob("{wasm64}");\n'
              '  const bytes = new Uint8Array(text.length);\n'
              '  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);\n'
              '  Module.wasmBinary = bytes;\n'
              '})();\n</script>\n<script>\n' + inline_script(js, 'zunktriv.js') + '\n</script>')
    (build / 'zunktriv.html').write_text(fill(single), encoding='utf-8')


if __name__ == '__main__':
    main()
