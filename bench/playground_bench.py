#!/usr/bin/python3
"""playground_bench.py WEB_DIR [SOURCE]

How soon the playground page (make web) answers typing, in headless Chromium: SOURCE
(bench/story-41.txt when not given) is set in the editor, then characters are typed into it one
at a time at a typist's pace, and for each the time from its input event to the quick findings of
that very text drawn in the page is taken, and the time from the last one to the survey's
findings. Prints the figures in milliseconds, with the machine's load average first: figures from
a busy machine say less.

    /usr/bin/python3 bench/playground_bench.py build-web
"""
import functools
import http.server
import os
import pathlib
import statistics
import sys
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

TYPED = " $heroo and $item"  # references, one of them to no template
PACE = 0.12  # seconds between keys

# Listens for input events and for findings drawn, and keeps each input's latency.
WATCH = """
const findings = document.getElementById('findings');
window.benchLatencies = [];
let typedAt = null;
document.getElementById('source').addEventListener('input', (event) => {
  typedAt = event.timeStamp;
}, true);
new MutationObserver(() => {
  if (typedAt === null) return;
  const at = typedAt;
  typedAt = null;
  requestAnimationFrame(() => window.benchLatencies.push(performance.now() - at));
}).observe(findings, {attributes: true, attributeFilter: ['data-version']});
"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    web = pathlib.Path(sys.argv[1]).resolve()
    source_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(__file__), "story-41.txt")
    source = pathlib.Path(source_path).read_text(encoding="utf-8")
    print(f"load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=str(web)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1280,800"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(f"http://127.0.0.1:{server.server_address[1]}/index.html")
        driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.quorblePlayground.setSource(arguments[0]).then(() => done());", source)
        busy = lambda d: d.find_element(By.ID, "findings").get_attribute("aria-busy")
        WebDriverWait(driver, 60).until(lambda d: busy(d) == "false")
        driver.execute_script(WATCH)
        editor = driver.find_element(By.ID, "source")
        editor.click()
        # Into the first alternative of the second line.
        driver.execute_script("const s = arguments[0]; const at = s.value.indexOf('{', "
                              "s.value.indexOf('\\n')) + 1; s.setSelectionRange(at, at);", editor)
        for key in TYPED:
            editor.send_keys(key)
            time.sleep(PACE)
        last = time.monotonic()
        WebDriverWait(driver, 60).until(lambda d: busy(d) == "false")
        survey = (time.monotonic() - last) * 1000
        latencies = driver.execute_script("return window.benchLatencies;")
    finally:
        driver.quit()
        server.shutdown()
    print(f"source: {source_path}, {len(source.encode())} bytes, {len(TYPED)} keys typed")
    print(f"quick findings drawn after a key (ms): median {statistics.median(latencies):.1f}, "
          f"90th percentile {statistics.quantiles(latencies, n=10)[-1]:.1f}, "
          f"most {max(latencies):.1f} ({len(latencies)} drawn)")
    print(f"survey's findings after the last key (ms): {survey:.0f} "
          f"(of which the pause the page waits for: 300)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
