#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Pictures the web page as a player sees it: the page opened from disk in headless Chromium
(driven by the tests' own DevTools client), a key pressed past the category panel, and the
page with its first question saved as a PNG.

Usage: page_screenshot.py PAGE OUT.png [WIDTH HEIGHT]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e',
                                'web'))
import cdp  # noqa: E402


def main():
    if len(sys.argv) not in (3, 5):
        sys.exit(__doc__)
    page_file, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    width, height = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) == 5 else (1000, 820)
    with cdp.Browser() as browser:
        page = browser.new_page(width, height)
        page.go('file://' + page_file)
        page.wait_key_wait(1)
        page.key(' ')
        page.wait_key_wait(2)
        page.screenshot(out)


if __name__ == '__main__':
    main()
