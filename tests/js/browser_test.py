#!/usr/bin/python3
"""The JavaScript module in a browser: a page, served from 127.0.0.1 under a strict
Content-Security-Policy, imports quorble.mjs from PACKAGE (the folder make wasm writes), which
fetches its quorble.wasm from beside it; the page's texts, findings and errors must be those the
module gives in Node. Headless Chromium through Debian's chromium-driver and python3-selenium; not
part of make test (which stays browser-free), run by hand:

    /usr/bin/python3 tests/js/browser_test.py build-wasm/package
"""
import functools
import http.server
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

PAGE = """<!doctype html>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy"
      content="default-src 'self'; script-src 'self' 'wasm-unsafe-eval'">
<title>quorble</title>
<pre id="out"></pre>
<script type="module" src="page.mjs"></script>
"""
# What the page and Node both run: its result as JSON.
PROBE = """
import {Grammar, QuorbleError, check, version} from './quorble.mjs';
export function probe() {
  const g = Grammar.fromString('s: {I saw $n.};\\nn: {a fox} | {an owl};');
  let error;
  try {
    Grammar.fromString('x: {a};\\nnoun {fox};');
  } catch (e) {
    error = [e instanceof QuorbleError, e.kind, e.line, e.message];
  }
  const result = {
    version,
    texts: g.texts({seed: 'abc', n: 5}),
    passes: g.texts({seedValue: 3, n: 2, passes: true}),
    bytes: Array.from(g.texts({seed: 'é', bytes: true})[0]),
    random: typeof g.texts()[0],
    all: g.all(),
    findings: check('s: {$x};'),
    error,
  };
  g.free();
  return JSON.stringify(result);
}
"""
PAGE_SCRIPT = """
import {probe} from './probe.mjs';
const out = document.getElementById('out');
try {
  out.textContent = probe();
} catch (e) {
  out.textContent = 'FAILED ' + e;
}
"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    package = pathlib.Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory() as folder:
        site = pathlib.Path(folder)
        for name in ("quorble.mjs", "quorble.wasm"):
            shutil.copy(package / name, site / name)
        (site / "index.html").write_text(PAGE)
        (site / "probe.mjs").write_text(PROBE)
        (site / "page.mjs").write_text(PAGE_SCRIPT)
        (site / "node.mjs").write_text("import {probe} from './probe.mjs';\nconsole.log(probe());\n")
        in_node = subprocess.run(["node", site / "node.mjs"], check=True, capture_output=True,
                                 text=True).stdout.strip()

        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        options = webdriver.ChromeOptions()
        for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                         "--window-size=800,600"):
            options.add_argument(argument)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            driver.get(f"http://127.0.0.1:{server.server_address[1]}/index.html")
            shown = ""
            for _ in range(100):
                shown = driver.find_element("id", "out").text
                if shown:
                    break
                time.sleep(0.1)
        finally:
            driver.quit()
            server.shutdown()
    if shown != in_node:
        print(f"FAILED: the page shows\n{shown}\nwhere Node gives\n{in_node}", file=sys.stderr)
        return 1
    result = json.loads(shown)
    if result["texts"][:3] != ["I saw a fox.", "I saw a fox.", "I saw an owl."]:
        print(f"FAILED: the texts are {result['texts']}", file=sys.stderr)
        return 1
    print("the page gives what Node gives:", shown)
    return 0


if __name__ == "__main__":
    sys.exit(main())
