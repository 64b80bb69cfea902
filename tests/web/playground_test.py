#!/usr/bin/python3
"""The playground page (make web) in headless Chromium, through Debian's chromium-driver and
python3-selenium, served from 127.0.0.1 by a plain static server. A grammar set through
window.quorblePlayground.setSource must show the texts quorble-print writes for the seed word
typed, the next one after "another", the passes of the newest as --passes gives them, and the
findings quorble-check prints (lines, screen columns, kinds; the survey's join too); a click on a
finding puts the cursor there; a count gives that many texts at once; the wide switch gives
quorble-print --wide's texts from text 0; the download holds quorble-print's bytes; the page keeps
working once the server is gone.

Usage: playground_test.py WEB_DIR QUORBLE_PRINT QUORBLE_CHECK [SCREENSHOT_DIR]
With SCREENSHOT_DIR, the page is saved there at 1280 x 800 and at a phone's 390 x 844.
"""
import functools
import http.server
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import threading
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

WEB_DIR, QUORBLE_PRINT, QUORBLE_CHECK = (pathlib.Path(arg).resolve() for arg in sys.argv[1:4])
SCREENSHOT_DIR = sys.argv[4] if len(sys.argv) > 4 else None
del sys.argv[1:]
# quorble-check counts screen columns as a UTF-8 terminal shows them.
NATIVE_ENV = dict(os.environ, LC_ALL="C.UTF-8")
WAIT = 20

# Mistakes at known places: a tab and a wide character before a reference (screen columns that
# differ from byte columns), a name no template has, text the reader skips, a forgotten ";"; a
# join only the survey finds; an alternative with a line feed in it.
GRAMMAR = """/* quorble */
story: {$hero met\t$beast; $tail} | {$hero, 中 $ghost.} ignored | {$hero
saw $beast.};
hero: {Ada} | {Bo} | {Cy};
beast: {a fox} | {an owl}
tail: {the $noun$plural};
noun: {$bea};
plural: {st} | {r};
bear: {a bear};
"""
SEED = "héllo wörld"
BROKEN = "x: {a};\nnoun {fox};\n"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def native(*args, source):
    with tempfile.NamedTemporaryFile("wb", suffix=".quorble") as file:
        file.write(source.encode())
        file.flush()
        result = subprocess.run([*map(str, args), file.name], capture_output=True,
                                env=NATIVE_ENV, timeout=60)
        return result.stdout, file.name


def printed(source, *options):
    """quorble-print's JSON lines for the source: [{index, text, passes?}]."""
    out, _ = native(QUORBLE_PRINT, "--format", "jsonl", *options, source=source)
    return [json.loads(line) for line in out.decode().splitlines()]


def checked(source):
    """quorble-check's findings as (line, column, kind), 0 where it prints none."""
    out, name = native(QUORBLE_CHECK, source=source)
    found = []
    for line in out.decode().splitlines():
        m = re.match(rf"^{re.escape(name)}(?::(\d+))?(?::(\d+))?: (?:error|warning): .* "
                     r"\[([a-z-]+)\]$", line)
        assert m, line
        found.append((int(m[1] or 0), int(m[2] or 0), m[3]))
    return found


class PlaygroundTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(QuietHandler, directory=str(WEB_DIR)))
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        options = webdriver.ChromeOptions()
        for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                         "--window-size=1280,800"):
            options.add_argument(argument)
        cls.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.view(1280, 800)
        cls.driver.get(f"http://127.0.0.1:{cls.server.server_address[1]}/index.html")
        WebDriverWait(cls.driver, WAIT).until(
            lambda d: d.find_elements(By.CSS_SELECTOR, "#texts .text"))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        cls.server.server_close()

    @classmethod
    def view(cls, width, height):
        cls.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 700})

    def run_js(self, script, *args):
        """Runs an async body (await allowed) in the page; its return value, or a failure."""
        result = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            f"(async () => {{ {script} }})()"
            ".then((v) => done({v}), (e) => done({e: String(e)}));",
            *args)
        self.assertNotIn("e", result, result.get("e"))
        return result["v"]

    def set_source(self, text):
        self.run_js("await window.quorblePlayground.setSource(arguments[0]);", text)

    def texts(self):
        return self.run_js("return [...document.querySelectorAll('#texts .text')]"
                           ".map((e) => e.textContent);")

    def passes(self):
        return self.run_js("return [...document.querySelectorAll('#passes .pass')]"
                           ".map((e) => e.textContent);")

    def findings(self):
        return self.run_js("return [...document.querySelectorAll('#findings .finding')]"
                           ".map((e) => [+e.dataset.line, +e.dataset.column, e.dataset.kind]);")

    def wait_for_survey(self):
        WebDriverWait(self.driver, WAIT).until(
            lambda d: d.find_element(By.ID, "findings").get_attribute("aria-busy") == "false")

    def press_another(self, expected):
        self.driver.find_element(By.ID, "another").click()
        WebDriverWait(self.driver, WAIT).until(lambda d: len(self.texts()) == expected)

    def wait_for_texts(self, expected):
        WebDriverWait(self.driver, WAIT).until(lambda d: self.texts() == expected)

    def type_seed(self, word):
        seed = self.driver.find_element(By.ID, "seed")
        seed.clear()
        seed.send_keys(word)

    def test_a_grammar_through_the_page(self):
        self.type_seed(SEED)
        self.set_source(GRAMMAR)
        self.assertEqual(GRAMMAR, self.run_js("return window.quorblePlayground.getSource();"))
        expected = printed(GRAMMAR, "-s", SEED, "-n", "2", "--passes")
        with self.subTest("the first text, then the next after another, and its passes"):
            self.assertEqual([expected[0]["text"]], self.texts())
            self.assertEqual(expected[0]["passes"], self.passes())
            self.press_another(2)
            self.assertEqual([e["text"] for e in expected], self.texts())
            self.assertEqual(expected[1]["passes"], self.passes())
        with self.subTest("the findings, the survey's join among them"):
            self.wait_for_survey()
            found = checked(GRAMMAR)
            self.assertIn("join", [kind for _, _, kind in found])
            self.assertEqual(found, [tuple(f) for f in self.findings()])
        with self.subTest("marked in the editor, and a click puts the cursor there"):
            marks = self.run_js("return document.querySelectorAll("
                                "'.mark-warning, .point-warning, .whole-warning').length;")
            self.assertGreater(marks, 0)
            ghost = [e for e in self.driver.find_elements(By.CSS_SELECTOR, ".finding")
                     if '"$ghost"' in e.text]
            self.assertEqual(1, len(ghost))
            ghost[0].click()
            cursor = self.run_js("const s = document.getElementById('source');"
                                 "return [document.activeElement === s, s.selectionStart];")
            self.assertEqual([True, GRAMMAR.index("$ghost")], cursor)
        with self.subTest("the download holds quorble-print's bytes"):
            out, _ = native(QUORBLE_PRINT, "-s", SEED, "-n", "2", source=GRAMMAR)
            shown = self.run_js("const r = await fetch(document.getElementById('download').href);"
                                "return [...new Uint8Array(await r.arrayBuffer())];")
            self.assertEqual(list(out), shown)

    def test_a_count_and_a_new_seed_start_again(self):
        self.set_source(GRAMMAR)
        self.type_seed("abc")
        count = self.driver.find_element(By.ID, "count")
        count.clear()
        count.send_keys("3")
        WebDriverWait(self.driver, WAIT).until(lambda d: len(self.texts()) == 3)
        expected = [e["text"] for e in printed(GRAMMAR, "-s", "abc", "-n", "6")]
        self.assertEqual(expected[:3], self.texts())
        self.press_another(6)
        self.assertEqual(expected, self.texts())
        count.clear()
        count.send_keys("1")
        WebDriverWait(self.driver, WAIT).until(lambda d: len(self.texts()) == 1)
        self.assertEqual(expected[:1], self.texts())

    def test_a_source_the_reader_stops_in(self):
        self.set_source(BROKEN)
        self.assertEqual([], self.texts())
        notice = self.driver.find_element(By.ID, "texts-notice").text
        self.assertIn("line 2", notice)
        self.assertTrue(self.driver.find_element(By.ID, "another").get_attribute("disabled"))
        self.assertEqual([tuple(f) for f in self.findings()], checked(BROKEN))
        self.assertEqual("syntax", self.findings()[0][2])

    def test_the_wide_switch(self):
        """The wide generator's texts are quorble-print --wide's for the seed word; switching it,
        either way, starts again at text 0, and so does a new source under it."""
        self.set_source(GRAMMAR)
        self.type_seed(SEED)
        count = self.driver.find_element(By.ID, "count")
        count.clear()
        count.send_keys("2")
        narrow = [e["text"] for e in printed(GRAMMAR, "-s", SEED, "-n", "4")]
        wide = printed(GRAMMAR, "--wide", "-s", SEED, "-n", "4", "--passes")
        self.assertNotEqual(narrow, [e["text"] for e in wide])
        self.wait_for_texts(narrow[:2])
        self.press_another(4)
        switch = self.driver.find_element(By.ID, "wide")
        self.assertFalse(switch.is_selected())
        switch.click()
        self.wait_for_texts([e["text"] for e in wide[:2]])
        self.assertEqual(wide[1]["passes"], self.passes())
        self.press_another(4)
        self.assertEqual([e["text"] for e in wide], self.texts())
        self.assertEqual(wide[3]["passes"], self.passes())
        with self.subTest("the download holds quorble-print --wide's bytes"):
            out, _ = native(QUORBLE_PRINT, "--wide", "-s", SEED, "-n", "4", source=GRAMMAR)
            shown = self.run_js("const r = await fetch(document.getElementById('download').href);"
                                "return [...new Uint8Array(await r.arrayBuffer())];")
            self.assertEqual(list(out), shown)
        with self.subTest("a new source under it"):
            changed = GRAMMAR.replace("Cy", "Dee")
            self.set_source(changed)
            self.assertEqual([e["text"] for e in printed(changed, "--wide", "-s", SEED, "-n", "2")],
                             self.texts())
        with self.subTest("and back"):
            self.set_source(GRAMMAR)
            switch.click()
            self.assertFalse(switch.is_selected())
            self.wait_for_texts(narrow[:2])
        count.clear()
        count.send_keys("1")
        self.wait_for_texts(narrow[:1])

    def test_layout(self):
        """Nothing moves when texts and findings change; a phone's width needs no sideways
        scrolling. Screenshots when asked for."""
        panels = ("return ['.editor-panel', '.findings-panel', '.results-panel', '#source']"
                  ".map((s) => { const r = document.querySelector(s).getBoundingClientRect();"
                  " return [r.x, r.y, r.width, r.height]; });")
        for width, height in ((1280, 800), (390, 844)):
            with self.subTest(width=width):
                self.view(width, height)
                self.set_source(GRAMMAR)
                before = self.run_js(panels)
                self.set_source(BROKEN)
                self.assertEqual(before, self.run_js(panels))
                self.set_source(GRAMMAR)
                self.press_another(2)
                self.wait_for_survey()
                self.assertEqual(before, self.run_js(panels))
                self.assertLessEqual(
                    self.run_js("return document.documentElement.scrollWidth;"), width)
                if SCREENSHOT_DIR:
                    self.driver.save_screenshot(
                        os.path.join(SCREENSHOT_DIR, f"playground-{width}x{height}.png"))
        self.view(1280, 800)

    def test_zz_offline_once_loaded(self):
        """Last, as it stops the server: the page, its Workers and a new survey from the kept
        files."""
        self.run_js("await navigator.serviceWorker.ready;"
                    "while (!navigator.serviceWorker.controller)"
                    " await new Promise((r) => setTimeout(r, 20));")
        self.server.shutdown()
        self.server.server_close()
        # A new Worker (as a newer change makes for the survey) loads the module and its wasm.
        started = self.run_js("const w = new Worker('worker.js', {type: 'module'});"
                              "const m = await new Promise((ok, no) => {"
                              " w.onmessage = (e) => ok(e.data);"
                              " w.onerror = (e) => no(e.message); });"
                              "w.terminate(); return m.type;")
        self.assertEqual("ready", started)
        source = GRAMMAR.replace("Cy", "Dee")
        self.set_source(source)
        self.type_seed("offline")
        self.set_source(source)
        self.wait_for_survey()
        self.assertEqual([printed(source, "-s", "offline")[0]["text"]], self.texts())
        self.assertEqual(checked(source), [tuple(f) for f in self.findings()])


if __name__ == "__main__":
    unittest.main(verbosity=2)
