#!/usr/bin/env python3
"""The HTML report in a real browser: Debian's headless Chromium driven through chromedriver.

A scan of the bench corpus plus bundles with hostile names is written as an HTML report by
pivra-scan; the page must load nothing but itself, log no error, show the summary's numbers,
sort and filter as the window does, run no script of the hostile names, read German when the
interface is German, and print to PDF pages. A second scan with --verify and --components
adds the verdict, Electron and update feed columns, their views and cards, and bars and cards
that filter the table. A third, with --check-updates against a feed served on 127.0.0.1, adds
the update card, chart and columns. The page must fit a 390 px phone, never break a word, and print its
column titles, running title and page numbers on every page. A report of made-up records
(html-report-sample) brings a stopped signature check, sixteen columns to print, a right-to-left
override and Arabic and Hebrew names, and rows of every colour. Screenshots (light, dark, phone,
print pages, German) are left in the artifacts folder for people to look at; readme.png is the
README's picture.

    html_report_test.py --scan PIVRA_SCAN --corpus PIVRA_CORPUS --sample HTML_REPORT_SAMPLE
                        --out ARTIFACTS_DIR
Exits 77 (skipped) when Chromium, chromedriver, selenium or poppler is missing.
"""

import argparse
import base64
import csv
import http.server
import threading
import json
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIP = 77
ARGS = None

CHROMIUM_FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage",
]

# Names that would run script if any text reached the page as markup. Each tries to set
# window.pivraPwned; the sentinel proves none did.
HOSTILE_NAMES = [
    "</script><script>window.pivraPwned=1</script>",
    '<img src=x onerror="window.pivraPwned=2">',
    '"><svg onload=window.pivraPwned=3>',
    "<!-- &amp; \u2028 \u2029 ' \\",
]
# A folder name reaches the page as an attribute (the path in the name cell's title).
HOSTILE_FOLDER = '"><img src=x onerror=window.pivraPwned=4>.app'
VERSIONS = ["1.2", "1.10", "1.9.1", "10.0"]
VERDICT_WORDS = {
    "valid": "Valid (certificate)",
    "valid-adhoc": "Valid (ad hoc)",
    "modified": "Modified",
    "broken": "Broken",
    "untrusted": "Untrusted",
    "not-signed": "Not signed",
    "not-checked": "Not checked",
}
PROBLEMS = {"modified", "broken", "untrusted"}


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def write_bundle(folder, name, identifier, version="1.0", extra=None):
    contents = os.path.join(folder, "Contents")
    os.makedirs(os.path.join(contents, "MacOS"), exist_ok=True)
    info = {
        "CFBundleName": name,
        "CFBundleIdentifier": identifier,
        "CFBundleShortVersionString": version,
        "CFBundleExecutable": "app",
    }
    info.update(extra or {})
    with open(os.path.join(contents, "Info.plist"), "wb") as f:
        plistlib.dump(info, f)
    with open(os.path.join(contents, "MacOS", "app"), "wb") as f:
        f.write(b"#!/bin/sh\n")


class Scan:
    """The corpus, its reports and the summary, made once for every test."""

    def __init__(self, work):
        self.work = work
        self.corpus = os.path.join(work, "corpus")
        subprocess.run(
            [ARGS.corpus, self.corpus, "150", "--files-per-bundle-scale", "0.02", "--verifiable"],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        hostile = os.path.join(self.corpus, "Hostile")
        for i, name in enumerate(HOSTILE_NAMES):
            write_bundle(os.path.join(hostile, "Hostile%d.app" % i), name, "org.example.hostile%d" % i)
        write_bundle(os.path.join(hostile, HOSTILE_FOLDER), "Folder Trick", "org.example.folder")
        # Versions that sort apart as text and as versions, and a feed over plain http.
        versions = os.path.join(self.corpus, "Versions")
        for version in VERSIONS:
            write_bundle(os.path.join(versions, "Zz Version %s.app" % version), "Zz Version " + version,
                         "org.example.v" + version, version=version)
        write_bundle(os.path.join(versions, "Plain Feed.app"), "Plain Feed", "org.example.plainfeed",
                     extra={"SUFeedURL": "http://updates.example.org/appcast.xml"})
        agents = os.path.join(work, "agents")
        os.makedirs(agents)
        self.english = os.path.join(work, "en.html")
        self.german = os.path.join(work, "de.html")
        self.summary = os.path.join(work, "summary.csv")
        self.json = os.path.join(work, "apps.json")
        env = dict(os.environ, LANGUAGE="en", LANG="en_US.UTF-8")
        env.pop("LC_ALL", None)
        env.pop("LC_MESSAGES", None)
        common = [ARGS.scan, "--root", self.corpus, "--launch-agents", "--agents-dir", agents, "--quiet"]
        subprocess.run(
            common + ["--html", self.english, "--summary-csv", self.summary, "--json", self.json],
            check=True,
            env=env,
        )
        env["LANGUAGE"] = "de"
        env["LANG"] = "de_DE.UTF-8"
        subprocess.run(common + ["--html", self.german], check=True, env=env)
        with open(self.summary, newline="") as f:
            self.counts = {row["Metric"]: (int(row["Count"]), row["Percentage"]) for row in csv.DictReader(f)}
        with open(self.json, encoding="utf-8-sig") as f:
            self.records = json.load(f)
        # The same corpus with the signature check and the components.
        self.verified = os.path.join(work, "verified-en.html")
        self.verified_german = os.path.join(work, "verified-de.html")
        self.verified_json = os.path.join(work, "verified.json")
        checked = [ARGS.scan, "--root", self.corpus, "--verify", "--components", "--quiet"]
        env["LANGUAGE"] = "en"
        env["LANG"] = "en_US.UTF-8"
        subprocess.run(checked + ["--html", self.verified, "--json", self.verified_json], check=True, env=env)
        env["LANGUAGE"] = "de"
        env["LANG"] = "de_DE.UTF-8"
        subprocess.run(checked + ["--html", self.verified_german], check=True, env=env)
        with open(self.verified_json, encoding="utf-8-sig") as f:
            self.verified_records = json.load(f)
        self.check_updates(env)
        self.check_changes(env)
        self.sample = os.path.join(work, "sample-en.html")
        self.sample_german = os.path.join(work, "sample-de.html")
        subprocess.run([ARGS.sample, self.sample], check=True)
        subprocess.run([ARGS.sample, self.sample_german, "de"], check=True)

    def check_changes(self, env):
        # Four apps scanned, then one downgraded, one updated, one removed and one added.
        apps = os.path.join(self.work, "changing")
        for name, version in (("Kept", "1.0"), ("Lower", "2.0"), ("Higher", "1.0"), ("Gone", "1.0")):
            write_bundle(os.path.join(apps, name + ".app"), name, "org.example." + name.lower(), version)
        self.baseline = os.path.join(self.work, "before.json")
        env = dict(env, LANGUAGE="en", LANG="en_US.UTF-8")
        subprocess.run([ARGS.scan, "--root", apps, "--quiet", "--json", self.baseline], check=True, env=env)
        write_bundle(os.path.join(apps, "Lower.app"), "Lower", "org.example.lower", "1.5")
        write_bundle(os.path.join(apps, "Higher.app"), "Higher", "org.example.higher", "1.1")
        write_bundle(os.path.join(apps, "New.app"), "New", "org.example.new", "0.1")
        shutil.rmtree(os.path.join(apps, "Gone.app"))
        self.changes = os.path.join(self.work, "changes-en.html")
        subprocess.run(
            [ARGS.scan, "--root", apps, "--quiet", "--baseline", self.baseline, "--changes", os.devnull,
             "--html", self.changes],
            check=True,
            env=env,
        )

    def check_updates(self, env):
        # Three apps, one feed offering 1.2, served here on 127.0.0.1: nothing leaves the machine.
        feeds = os.path.join(self.work, "feeds")
        os.makedirs(feeds)
        with open(os.path.join(feeds, "cast.xml"), "w", encoding="utf-8") as f:
            f.write(
                '<?xml version="1.0" encoding="utf-8"?>\n<rss version="2.0" '
                'xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>'
                '<enclosure url="https://example.invalid/a.zip" sparkle:version="120" '
                'sparkle:shortVersionString="1.2" length="1"/></item></channel></rss>\n'
            )

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=feeds, **kwargs)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        feed = "http://127.0.0.1:%d/cast.xml" % server.server_address[1]
        apps = os.path.join(self.work, "updates")
        write_bundle(os.path.join(apps, "Old.app"), "Old", "org.example.old", "1.0",
                     {"CFBundleVersion": "100", "SUFeedURL": feed})
        write_bundle(os.path.join(apps, "Same.app"), "Same", "org.example.same", "1.2",
                     {"CFBundleVersion": "120", "SUFeedURL": feed})
        write_bundle(os.path.join(apps, "Quiet.app"), "Quiet", "org.example.quiet")
        self.updates = os.path.join(self.work, "updates-en.html")
        env = dict(env, LANGUAGE="en", LANG="en_US.UTF-8", XDG_CACHE_HOME=os.path.join(self.work, "cache"))
        for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"):
            env.pop(proxy, None)
        try:
            subprocess.run(
                [ARGS.scan, "--root", apps, "--check-updates", "--allow-private-feeds", "--quiet",
                 "--html", self.updates],
                check=True,
                env=env,
            )
        finally:
            server.shutdown()


SCAN = None


def make_driver(javascript=True):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = find_chromium()
    for flag in CHROMIUM_FLAGS:
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(dir=SCAN.work, prefix="profile-"))
    options.add_argument("--window-size=1280,1400")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    if not javascript:
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def file_url(path):
    from pathlib import Path

    return Path(path).as_uri()


class ReportInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = make_driver()
        cls.driver.get(file_url(SCAN.english))
        cls.wait_ready(cls.driver)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    @staticmethod
    def wait_ready(driver):
        from selenium.webdriver.support.ui import WebDriverWait

        WebDriverWait(driver, 20).until(
            lambda d: d.execute_script("return document.documentElement.getAttribute('data-ready')") == "1"
        )

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def visible_names(self):
        return self.js(
            "return Array.from(document.querySelectorAll('#apps tbody tr'))"
            ".filter(r => !r.hidden).map(r => r.cells[0].textContent);"
        )

    def select_view(self, index):
        self.js(
            "const s = document.getElementById('view'); s.value = arguments[0];"
            "s.dispatchEvent(new Event('change'));",
            str(index),
        )

    def type_filter(self, text):
        box = self.driver.find_element("id", "filter")
        box.clear()
        if text:
            box.send_keys(text)
        else:
            self.js("document.getElementById('filter').dispatchEvent(new Event('input'));")

    def test_01_loads_only_itself_without_errors(self):
        url = file_url(SCAN.english)
        errors = [e for e in self.driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [])
        # Every request the page made (the browser's own start page makes others).
        requests = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent" and message["params"].get("documentURL") == url:
                requests.append(message["params"]["request"]["url"])
        self.assertEqual(set(requests), {url})
        self.assertEqual(self.js("return document.characterSet"), "UTF-8")
        policy = self.js(
            "return document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content"
        )
        self.assertTrue(policy.startswith("default-src 'none'"), policy)

    def test_02_cards_and_charts_show_the_summary(self):
        cards = self.js(
            "const o = {}; document.querySelectorAll('.card').forEach(c => o[c.dataset.metric] ="
            " [c.querySelector('.value').textContent, c.querySelector('.share').textContent]); return o;"
        )
        c = SCAN.counts
        for metric, key in [
            ("apps", "Total Apps"),
            ("intel", "Intel-only"),
            ("unsigned", "Unsigned"),
            ("sandboxed", "Sandboxed"),
            ("appstore", "Mac App Store"),
            ("launchagents", "LaunchAgents"),
        ]:
            self.assertEqual(cards[metric], [str(c[key][0]), c[key][1]], metric)
        notarized = sum(r["IsNotarized"] for r in SCAN.records)
        self.assertEqual(cards["notarized"][0], str(notarized))

        charts = self.js(
            "const o = {}; document.querySelectorAll('figure.chart').forEach(f => {"
            " o[f.dataset.chart] = Array.from(f.querySelectorAll('.row')).map(g =>"
            " [g.querySelector('.label').textContent, g.querySelector('.value').textContent]); });"
            " return o;"
        )

        def bar(key):
            count, share = c[key]
            return "%d (%s)" % (count, share)

        self.assertEqual(
            charts["architecture"][:3],
            [
                ["Apple Silicon", bar("Apple Silicon-only")],
                ["Universal", bar("Universal Binaries")],
                ["Intel-only", bar("Intel-only")],
            ],
        )
        self.assertEqual(charts["signature"][:2], [["Signed", bar("Signed")], ["Unsigned", bar("Unsigned")]])
        self.assertEqual(
            charts["privacy"],
            [["Camera", bar("Uses Camera")], ["Microphone", bar("Uses Microphone")], ["Location", bar("Uses Location")]],
        )
        years = sum(int(v.split(" ")[0]) for _, v in charts["years"])
        self.assertEqual(years, c["Total Apps"][0])
        self.assertEqual(len(charts["largest"]), 15)

    def test_03_size_header_sorts_largest_then_smallest(self):
        sizes = {}
        for r in SCAN.records:
            sizes.setdefault(r["DisplayName"], []).append(r["Size"])
        largest = max(r["Size"] for r in SCAN.records)
        smallest = min(r["Size"] for r in SCAN.records)
        header = self.driver.find_element("css selector", "#apps thead th:nth-child(5) button")
        header.click()
        first = self.visible_names()[0]
        self.assertIn(largest, sizes[first])
        self.assertEqual(
            self.js("return document.querySelector('#apps thead th:nth-child(5)').getAttribute('aria-sort')"),
            "descending",
        )
        header.click()
        first = self.visible_names()[0]
        self.assertIn(smallest, sizes[first])
        # Names sort as the window's list: as pivra-scan sorted them, ascending.
        self.driver.find_element("css selector", "#apps thead th:nth-child(1) button").click()
        self.assertEqual(self.visible_names(), [r["DisplayName"] for r in SCAN.records])

    def test_04_views_and_filter_narrow_the_rows(self):
        c = SCAN.counts
        expected = {
            0: c["Total Apps"][0],
            1: c["Unsigned"][0],
            2: c["Sandboxed"][0],
            3: sum(r["IsNotarized"] for r in SCAN.records),
            4: c["Mac App Store"][0],
            5: c["Intel-only"][0],
            6: c["Apple Silicon-only"][0],
            7: c["Catalyst/iOS Apps"][0],
            8: c["Electron Apps"][0],
            9: c["AppleScript Enabled"][0],
            12: c["Uses Camera"][0],
            13: c["Uses Microphone"][0],
            14: c["Uses Location"][0],
            15: c["LaunchAgents"][0],
        }
        self.type_filter("")
        options = self.js("return Array.from(document.querySelectorAll('#view option')).map(o => o.textContent)")
        self.assertEqual(len(options), 16)
        self.assertEqual(options[8], "Electron Apps")
        for index, count in expected.items():
            self.select_view(index)
            self.assertEqual(len(self.visible_names()), count, options[index])
            self.assertEqual(
                self.js("return document.getElementById('shown').textContent"),
                "%d of %d apps shown" % (count, len(SCAN.records)),
            )
        # Unsigned: exactly the rows drawn in red.
        self.select_view(1)
        red = self.js(
            "return Array.from(document.querySelectorAll('#apps tbody tr.unsigned')).map(r => r.cells[0].textContent)"
        )
        self.assertEqual(sorted(self.visible_names()), sorted(red))
        # The filter box works within the view; it matches names, bundle ids and paths.
        self.select_view(0)
        self.type_filter("ONERROR")
        self.assertEqual(sorted(self.visible_names()), sorted([HOSTILE_NAMES[1], "Folder Trick"]))
        self.type_filter("org.example.hostile3")
        self.assertEqual(self.visible_names(), [HOSTILE_NAMES[3]])
        self.select_view(4)
        self.type_filter("Hostile")
        self.assertEqual(self.visible_names(), [])
        self.select_view(0)
        self.type_filter("")
        self.assertEqual(len(self.visible_names()), len(SCAN.records))

    def test_05_hostile_names_are_text(self):
        names = self.visible_names()
        for name in HOSTILE_NAMES:
            self.assertIn(name, names)
        self.assertIsNone(self.js("return window.pivraPwned === undefined ? null : window.pivraPwned"))
        self.assertEqual(self.js("return document.querySelectorAll('img, body svg[onload]').length"), 0)
        self.assertEqual(self.js("return document.scripts.length"), 2)
        titles = self.js("return Array.from(document.querySelectorAll('#apps tbody td[title]')).map(t => t.title)")
        self.assertTrue(any(t.endswith("/" + HOSTILE_FOLDER) for t in titles))

    def test_06_without_javascript_the_table_is_there(self):
        driver = make_driver(javascript=False)
        try:
            driver.get(file_url(SCAN.english))
            self.assertIsNone(driver.execute_script("return document.documentElement.getAttribute('data-ready')"))
            rows = driver.find_elements("css selector", "#apps tbody tr")
            self.assertEqual(len(rows), len(SCAN.records))
            self.assertFalse(driver.find_element("css selector", ".controls").is_displayed())
        finally:
            driver.quit()


# Words of a cell's text that the browser drew over more than one line.
BROKEN_WORDS_JS = """
const broken = [];
for (const cell of arguments[0]) {
  const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const pattern = /\\S+/g;
    let m;
    while ((m = pattern.exec(node.data))) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      const lines = new Set(Array.from(range.getClientRects()).filter(r => r.width > 0)
                                 .map(r => Math.round(r.top)));
      if (lines.size > 1) broken.push(m[0]);
    }
  }
}
return broken;
"""


def contrast(foreground, background):
    def luminance(rgb):
        def channel(c):
            c = c / 255
            return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

        r, g, b = (channel(c) for c in rgb)
        return 0.2126 * r + 0.7152 * g + 0.0722 * b

    lighter, darker = sorted([luminance(foreground), luminance(background)], reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def rgb(css):
    return [int(float(v)) for v in css[css.index("(") + 1 : css.index(")")].split(",")[:3]]


class CheckedReport(unittest.TestCase):
    """The report of a scan with --verify and --components."""

    @classmethod
    def setUpClass(cls):
        cls.driver = make_driver()
        cls.driver.get(file_url(SCAN.verified))
        ReportInBrowser.wait_ready(cls.driver)
        cls.records = SCAN.verified_records

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def visible_names(self):
        return ReportInBrowser.visible_names(self)

    def shown(self):
        return self.js("return document.getElementById('shown').textContent")

    def view_options(self):
        return self.js("return Array.from(document.querySelectorAll('#view option')).map(o => o.textContent)")

    def reset(self):
        ReportInBrowser.select_view(self, 0)
        self.js("const f = document.getElementById('filter'); f.value = ''; f.dispatchEvent(new Event('input'));")

    def names_where(self, test):
        return sorted(r["DisplayName"] for r in self.records if test(r))

    def test_added_columns_carry_the_verdicts_in_words(self):
        titles = self.js("return Array.from(document.querySelectorAll('#apps thead th')).map(t => t.textContent)")
        self.assertEqual(titles[-3:], ["Signature Check", "Electron Version", "Update Feed"])
        cells = self.js(
            "const n = document.querySelectorAll('#apps thead th').length;"
            " return Array.from(document.querySelectorAll('#apps tbody tr')).map(r =>"
            " [r.cells[0].title, r.cells[n - 3].textContent, r.cells[n - 2].textContent,"
            " r.cells[n - 1].textContent, r.className]);"
        )
        by_path = {r["FullPath"]: r for r in self.records}
        marks = {"problem": 0, "notice": 0}
        for path, verdict, electron, feed, row_class in cells:
            record = by_path[path]
            word = VERDICT_WORDS[record["SignatureCheck"]]
            if record["SignatureCheck"] in PROBLEMS:
                # Marked by a sign as well as by colour.
                self.assertEqual(verdict, "\u26a0\ufe0e\u00a0" + word)
            else:
                self.assertEqual(verdict, word)
            # The most severe known fact colours the row; a known ad hoc or missing signature
            # is a quiet notice, never alarm red.
            if record["SignatureCheck"] in PROBLEMS or record["UpdateFeedInsecure"] == 1 or electron.startswith("\u26a0"):
                expected_class = "problem"
            elif record["SignatureCheck"] in ("valid-adhoc", "not-signed"):
                expected_class = "notice"
            else:
                expected_class = ""
            self.assertEqual(row_class, expected_class, path)
            self.assertIn(record["ElectronVersion"], electron)
            self.assertEqual(feed.endswith(record["UpdateFeedURL"]), True)
            if record["SignatureCheck"] in PROBLEMS:
                marks["problem"] += 1
            if record["SignatureCheck"] in ("valid-adhoc", "not-signed"):
                marks["notice"] += 1
        # The key figures follow the verdicts: no "Unsigned" card, two explained figures instead.
        cards = self.js(
            "const o = {}; document.querySelectorAll('.card').forEach(c => o[c.dataset.metric] ="
            " [c.querySelector('.value').textContent, (c.querySelector('.note') || {}).textContent]);"
            " return o;"
        )
        self.assertNotIn("unsigned", cards)
        self.assertEqual(cards["nodeveloperid"][0], str(marks["notice"]))
        self.assertEqual(cards["signatureproblems"][0], str(marks["problem"]))
        self.assertTrue(cards["nodeveloperid"][1] and cards["signatureproblems"][1])
        # Each verdict in the chart is explained in a line of its own.
        legend = self.js("return Array.from(document.querySelectorAll('[data-chart=verdicts] dt')).map(d => d.textContent)")
        shown = {VERDICT_WORDS[r["SignatureCheck"]] for r in self.records}
        self.assertEqual(set(legend), shown)

    def test_added_views(self):
        self.reset()
        options = self.view_options()
        self.assertEqual(options[-3:], ["Signature Problems", "Outdated Electron", "Insecure Update Feeds"])
        ReportInBrowser.select_view(self, len(options) - 3)
        self.assertEqual(sorted(self.visible_names()), self.names_where(lambda r: r["SignatureCheck"] in PROBLEMS))
        self.assertTrue(self.js("return document.getElementById('view-note').textContent.length > 20"))
        ReportInBrowser.select_view(self, len(options) - 1)
        self.assertEqual(self.visible_names(), ["Plain Feed"])
        self.assertEqual(self.names_where(lambda r: r["UpdateFeedInsecure"] == 1), ["Plain Feed"])
        ReportInBrowser.select_view(self, len(options) - 2)
        outdated = self.visible_names()
        self.assertTrue(set(outdated) <= set(self.names_where(lambda r: r["ElectronVersion"])))
        card = self.js("return document.querySelector('[data-metric=outdatedelectron] .value').textContent")
        self.assertEqual(str(len(outdated)), card)
        self.reset()

    def test_bars_and_cards_filter_the_table(self):
        self.reset()
        total = len(self.records)
        universal = self.names_where(lambda r: r["Architecture"] == "Universal")
        intel = self.names_where(lambda r: r["Architecture"] == "Intel")
        rows = self.driver.find_elements("css selector", "[data-chart=architecture] .row")
        # A bar with a view of its own selects that view.
        rows[2].click()
        self.assertEqual(self.js("return document.getElementById('view').value"), "5")
        self.assertEqual(sorted(self.visible_names()), intel)
        # Another selects its rows and says so; the chip brings every app back.
        rows[1].click()
        chip = self.driver.find_element("id", "selection")
        self.assertTrue(chip.is_displayed())
        self.assertIn("Universal", chip.text)
        self.assertEqual(sorted(self.visible_names()), universal)
        self.assertEqual(self.shown(), "%d of %d apps shown" % (len(universal), total))
        chip.click()
        self.assertFalse(chip.is_displayed())
        self.assertEqual(len(self.visible_names()), total)
        # The signature problems card shows its view; the Electron bars list and select their apps.
        self.driver.find_element("css selector", "[data-metric=signatureproblems]").click()
        self.assertEqual(sorted(self.visible_names()), self.names_where(lambda r: r["SignatureCheck"] in PROBLEMS))
        electron = self.driver.find_elements("css selector", "[data-chart=electron] .row")
        self.assertTrue(electron)
        version = electron[0].find_element("css selector", ".label").text
        electron[0].click()
        self.assertEqual(sorted(self.visible_names()), self.names_where(lambda r: r["ElectronVersion"] == version))
        detail = electron[0].find_element("css selector", ".detail").text
        self.assertIn(self.visible_names()[0], detail)
        self.reset()

    def test_filter_searches_every_shown_column(self):
        self.reset()
        ReportInBrowser.type_filter(self, "apple silicon")
        self.assertEqual(
            sorted(self.visible_names()), self.names_where(lambda r: r["Architecture"] == "Apple Silicon")
        )
        ReportInBrowser.type_filter(self, "unsigned or unknown")
        self.assertEqual(
            sorted(self.visible_names()), self.names_where(lambda r: r["SignatureInfo"] == "Unsigned or Unknown")
        )
        self.reset()

    def test_version_sorts_as_versions(self):
        self.reset()
        ReportInBrowser.type_filter(self, "zz version")
        self.driver.find_element("css selector", "#apps thead th:nth-child(2) button").click()
        self.assertEqual(self.visible_names(), ["Zz Version " + v for v in ["1.2", "1.9.1", "1.10", "10.0"]])
        self.reset()

    def test_no_word_is_broken(self):
        self.reset()
        self.js("document.getElementById('apps').scrollIntoView()")
        self.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        # Column titles, and the cells of rows on screen (bundle names made to be hostile aside;
        # a link may break anywhere).
        broken = self.js(
            "const cells = Array.from(document.querySelectorAll('#apps thead th'));"
            " const url = cells.length - 1;"
            " document.querySelectorAll('#apps tbody tr').forEach(r => {"
            "   const box = r.getBoundingClientRect();"
            "   if (box.bottom < 0 || box.top > innerHeight || r.cells[0].title.includes('/Hostile/')) return;"
            "   Array.from(r.cells).forEach((c, i) => { if (i !== url) cells.push(c); }); });"
            " return [cells.length, (" + "function () {" + BROKEN_WORDS_JS + "}).apply(null, [cells])];"
        )
        self.assertGreater(broken[0], 100)
        self.assertEqual(broken[1], [])

    def test_red_text_is_readable_light_and_dark(self):
        for scheme in ("light", "dark"):
            self.driver.execute_cdp_cmd(
                "Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": scheme}]}
            )
            pairs = self.js(
                "const bg = getComputedStyle(document.body).backgroundColor;"
                " return ['tr.unsigned td', 'tr.problem td', 'td.sev-problem', 'td.sev-good']"
                ".map(s => document.querySelector(s))"
                " .filter(e => e).map(e => [getComputedStyle(e).color, bg]);"
            )
            self.assertTrue(pairs)
            for color, background in pairs:
                self.assertGreaterEqual(contrast(rgb(color), rgb(background)), 4.5, (scheme, color))
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    def test_phone_width_has_no_page_scroll(self):
        driver = make_driver()
        try:
            driver.execute_cdp_cmd(
                "Emulation.setDeviceMetricsOverride",
                {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True},
            )
            driver.get(file_url(SCAN.verified))
            ReportInBrowser.wait_ready(driver)
            widths = driver.execute_script(
                "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]"
            )
            self.assertEqual(widths, [390, 390])
            # Every chart and card holds its content: no value cut at the right edge.
            cut = driver.execute_script(
                "return Array.from(document.querySelectorAll('.chart, .card')).filter(e =>"
                " e.scrollWidth > e.clientWidth + 1).map(e => e.dataset.chart || e.dataset.metric);"
            )
            self.assertEqual(cut, [])
            outside = driver.execute_script(
                "return Array.from(document.querySelectorAll('.chart .value')).filter(v =>"
                " v.getBoundingClientRect().right > v.closest('.chart').getBoundingClientRect().right)"
                ".map(v => v.textContent);"
            )
            self.assertEqual(outside, [])
            data = driver.execute_cdp_cmd(
                "Page.captureScreenshot",
                {"format": "png", "captureBeyondViewport": True,
                 "clip": {"x": 0, "y": 0, "width": 390, "height": 2400, "scale": 1}},
            )["data"]
            with open(os.path.join(ARGS.out, "phone.png"), "wb") as f:
                f.write(base64.b64decode(data))
        finally:
            driver.quit()

    def test_print_repeats_the_titles_on_every_page(self):
        pdf = os.path.join(ARGS.out, "print-checked.pdf")
        print_pdf(SCAN.verified, pdf)
        pages = pdf_pages(pdf)
        self.assertGreaterEqual(len(pages), 3)
        first_table = next(i for i, p in enumerate(pages) if "Publisher" in p)
        for number, page in enumerate(pages, start=1):
            self.assertIn("Pivra App Inventory", page, number)
            self.assertIn("Page %d of %d" % (number, len(pages)), page)
            if number - 1 >= first_table:
                for title in ("Publisher", "Architecture", "Notarized", "Signature Check"):
                    self.assertIn(title, page, (number, title))
        # The date with its time zone.
        self.assertRegex(pages[0], r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC")


def print_pdf(html, pdf):
    if os.path.exists(pdf):
        os.remove(pdf)
    profile = tempfile.mkdtemp(dir=SCAN.work, prefix="profile-")
    subprocess.run(
        [find_chromium()]
        + CHROMIUM_FLAGS
        + ["--user-data-dir=" + profile, "--no-pdf-header-footer", "--print-to-pdf=" + pdf, file_url(html)],
        check=True,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        timeout=120,
    )


def pdf_pages(pdf):
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True, text=True).stdout
    return [p for p in text.split("\f") if p.strip()]


class GermanReport(unittest.TestCase):
    def test_german_texts(self):
        driver = make_driver()
        try:
            driver.get(file_url(SCAN.german))
            ReportInBrowser.wait_ready(driver)
            js = driver.execute_script
            self.assertEqual(js("return document.documentElement.lang"), "de")
            self.assertEqual(js("return document.querySelector('h1').textContent"), "Pivra App-Inventar")
            self.assertEqual(js("return document.querySelector('#view option[value=\"1\"]').textContent"), "Nicht signierte Apps")
            self.assertEqual(
                js("return document.getElementById('shown').textContent"),
                "%d von %d Apps angezeigt" % (len(SCAN.records), len(SCAN.records)),
            )
            self.assertIn("Gescannte Ordner", js("return document.querySelector('.facts').textContent"))
            save_screenshot(driver, "german.png", full_page=False)
            # The checked report speaks German too: verdicts in words, never the file tokens,
            # and numbers with the German decimal mark.
            driver.get(file_url(SCAN.verified_german))
            ReportInBrowser.wait_ready(driver)
            text = js("return document.body.innerText")
            for token in ("valid-adhoc", "not-signed", "not-checked", "Signature Check", "Page "):
                self.assertNotIn(token, text)
            options = js("return Array.from(document.querySelectorAll('#view option')).map(o => o.textContent)")
            self.assertEqual(options[-3:], ["Signaturprobleme", "Veraltetes Electron", "Unsichere Update-Feeds"])
            self.assertIn("Signaturprüfung", js("return document.querySelector('#apps thead').textContent"))
            share = js("return document.querySelector('[data-metric=nodeveloperid] .share').textContent")
            self.assertRegex(share, r"^\d+,\d\u00a0%$")
            save_screenshot(driver, "german-checked.png", full_page=False)
        finally:
            driver.quit()


def save_screenshot(driver, name, full_page=True, dark=False, height=4000):
    driver.execute_cdp_cmd(
        "Emulation.setEmulatedMedia",
        {"features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]},
    )
    params = {"format": "png"}
    if full_page:
        # Rows are drawn only once they are in view, so the window grows to the picture's height.
        page = driver.execute_script("return document.documentElement.scrollHeight")
        clip = min(page, height)
        driver.set_window_size(1280, clip + 200)
        driver.execute_async_script(
            "const done = arguments[0];"
            " requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)));"
        )
        params.update(clip={"x": 0, "y": 0, "width": 1280, "height": clip, "scale": 1})
    data = driver.execute_cdp_cmd("Page.captureScreenshot", params)["data"]
    with open(os.path.join(ARGS.out, name), "wb") as f:
        f.write(base64.b64decode(data))


class Pictures(unittest.TestCase):
    def test_screenshots_light_and_dark(self):
        driver = make_driver()
        try:
            # The checked report: every column, view and chart.
            driver.get(file_url(SCAN.verified))
            ReportInBrowser.wait_ready(driver)
            # The README's picture: the largest apps first.
            driver.find_element("css selector", "#apps thead th:nth-child(5) button").click()
            driver.execute_script("window.scrollTo(0, 0)")
            driver.execute_cdp_cmd("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": 0, "y": 0})
            save_screenshot(driver, "readme.png", height=2300)
            save_screenshot(driver, "light.png")
            save_screenshot(driver, "dark.png", dark=True)
            background = driver.execute_script("return getComputedStyle(document.body).backgroundColor")
            self.assertEqual(background, "rgb(28, 28, 30)")
        finally:
            driver.quit()

    def test_print_to_pdf_gives_pages(self):
        pdf = os.path.join(ARGS.out, "print.pdf")
        print_pdf(SCAN.english, pdf)
        info = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout
        pages = int(next(line.split()[-1] for line in info.splitlines() if line.startswith("Pages:")))
        self.assertGreaterEqual(pages, 2)
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True, text=True).stdout
        self.assertIn("Pivra App Inventory", text)
        self.assertIn("Written by Pivra", text)
        for old in os.listdir(ARGS.out):
            if old.startswith("print-") and old.endswith(".png"):
                os.remove(os.path.join(ARGS.out, old))
        subprocess.run(["pdftoppm", "-png", "-r", "60", pdf, os.path.join(ARGS.out, "print")], check=True)
        self.assertTrue(any(n.startswith("print-") for n in os.listdir(ARGS.out)))


class UpdatesReport(unittest.TestCase):
    """The report of a scan with --check-updates."""

    @classmethod
    def setUpClass(cls):
        cls.driver = make_driver()
        cls.driver.get(file_url(SCAN.updates))
        ReportInBrowser.wait_ready(cls.driver)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def test_card_chart_and_columns(self):
        titles = self.js("return Array.from(document.querySelectorAll('#apps thead th')).map(t => t.textContent)")
        # Every feed answered: no failure column; the update facts close the table.
        self.assertNotIn("Check Failure", titles)
        self.assertEqual(titles[-2:], ["Update Status", "Latest Version"])
        status, latest = titles.index("Update Status"), titles.index("Latest Version")
        cells = self.js(
            "return Array.from(document.querySelectorAll('#apps tbody tr')).map(r =>"
            " [r.cells[0].textContent, r.cells[arguments[0]].textContent,"
            " r.cells[arguments[1]].textContent]);",
            status, latest,
        )
        self.assertEqual(
            sorted(cells),
            [["Old", "Update available", "1.2"], ["Quiet", "No update source", ""],
             ["Same", "Up to date", "1.2"]],
        )
        legend = self.js("return Array.from(document.querySelectorAll('[data-chart=updates] dt')).map(d => d.textContent)")
        self.assertEqual(legend, ["Update available", "Up to date", "No update source"])
        card = self.driver.find_element("css selector", "[data-metric=updates]")
        self.assertEqual(card.find_element("css selector", ".value").text, "1")
        card.click()
        self.assertEqual(ReportInBrowser.visible_names(self), ["Old"])
        self.driver.save_screenshot(os.path.join(ARGS.out, "updates.png"))


ARABIC = "\u062a\u0637\u0628\u064a\u0642 \u0639\u0631\u0628\u064a"
# The width a landscape Letter page leaves the report between its margins, in CSS pixels.
PRINT_WIDTH = 980


def hex_rgb(value):
    value = value.strip().lstrip("#")
    return [int(value[i : i + 2], 16) for i in (0, 2, 4)]


def chart_bars(driver, chart):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('[data-chart=' + arguments[0] + '] .row')).map(r =>"
        " [r.querySelector('.label').textContent, Number(r.dataset.count)]);",
        chart,
    )


def printed_broken_words(driver):
    """The words split over lines in the printed table, and the cells whose text runs out of them."""
    driver.execute_cdp_cmd(
        "Emulation.setDeviceMetricsOverride", {"width": PRINT_WIDTH, "height": 1400, "deviceScaleFactor": 1, "mobile": False}
    )
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print", "features": []})
    try:
        return driver.execute_script(
            "const heads = Array.from(document.querySelectorAll('#apps thead th'));"
            " const shown = heads.map(h => getComputedStyle(h).display !== 'none');"
            " const link = heads.findIndex(h => h.textContent === arguments[0]);"
            " const cells = heads.filter((h, i) => shown[i]);"
            " const whole = [];"
            " document.querySelectorAll('#apps tbody tr').forEach(r => Array.from(r.cells).forEach((c, i) => {"
            "   if (!shown[i] || i === link) return; cells.push(c);"
            "   if (getComputedStyle(c).whiteSpace === 'nowrap' && c.scrollWidth > c.clientWidth + 1) whole.push(c.textContent); }));"
            " return [heads.length, shown.filter(x => x).length, document.getElementById('apps').getBoundingClientRect().width,"
            " (function () {" + BROKEN_WORDS_JS + "}).apply(null, [cells]), whole];",
            "Update Feed" if driver.execute_script("return document.documentElement.lang") == "en" else "Update-Feed",
        )
    finally:
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "", "features": []})
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


class SampleReport(unittest.TestCase):
    """Made-up records: a signature check stopped after 12 of 20 apps, an update check that reached
    15, the components probe, sixteen columns and names written right to left."""

    @classmethod
    def setUpClass(cls):
        cls.driver = make_driver()
        cls.driver.get(file_url(SCAN.sample))
        ReportInBrowser.wait_ready(cls.driver)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def test_a_stopped_check_is_said_as_partial(self):
        options = self.js("return document.querySelector('.facts').innerText")
        self.assertIn("Signatures checked: 12 of 20 (stopped)", options)
        self.assertIn("Updates checked: 15 of 20", options)
        share = self.js("return document.querySelector('[data-metric=signatureproblems] .share').textContent")
        self.assertEqual(share, "checked 12 of 20 (stopped)")
        # Each chart counts the apps the check did not reach as a bar of their own.
        for chart, left in (("verdicts", 8), ("updates", 5)):
            bars = dict(chart_bars(self.driver, chart))
            self.assertEqual(bars["Not checked in this run"], left, chart)
            self.assertEqual(sum(bars.values()), 20, chart)
        bar = next(
            b for b in self.driver.find_elements("css selector", "[data-chart=verdicts] .row")
            if b.find_element("css selector", ".label").text == "Not checked in this run"
        )
        bar.click()
        verdicts = self.js(
            "const n = Array.from(document.querySelectorAll('#apps thead th')).findIndex(h => h.textContent === 'Signature Check');"
            " return Array.from(document.querySelectorAll('#apps tbody tr')).filter(r => !r.hidden).map(r => r.cells[n].textContent);"
        )
        self.assertEqual(verdicts, [""] * 8)
        self.driver.find_element("id", "selection").click()

    def test_controls_are_shown_and_each_cell_is_isolated(self):
        text = self.js("return document.body.innerText")
        self.assertNotIn("\u202e", text)
        names = ReportInBrowser.visible_names(self)
        self.assertIn("\ufffdgnp.exe", names)
        self.assertIn(ARABIC, names)
        # The Arabic name's row keeps its order: each cell right of the one before, the name first
        # and at the left edge of its cell.
        row = self.js(
            "const r = Array.from(document.querySelectorAll('#apps tbody tr')).find(r => r.cells[0].textContent === arguments[0]);"
            " r.scrollIntoView(); const range = document.createRange(); range.selectNodeContents(r.cells[0]);"
            " return [Array.from(r.cells).map(c => c.getBoundingClientRect().left), r.cells[0].getBoundingClientRect().left,"
            " range.getBoundingClientRect().left, getComputedStyle(r.cells[0]).unicodeBidi];",
            ARABIC,
        )
        lefts, cell_left, text_left, bidi = row
        self.assertEqual(lefts, sorted(lefts))
        self.assertEqual(len(set(lefts)), len(lefts))
        self.assertLess(text_left - cell_left, 12)
        self.assertEqual(bidi, "plaintext")
        # In a list of names each name is isolated from the next.
        isolated = self.js("return Array.from(document.querySelectorAll('[data-chart=electron] .detail bdi')).map(b => b.textContent)")
        self.assertIn(ARABIC, isolated)

    def test_the_name_stays_in_view_when_the_table_scrolls_sideways(self):
        box = self.js(
            "const wrap = document.querySelector('.table-wrap'); wrap.scrollIntoView(); wrap.scrollLeft = wrap.scrollWidth;"
            " const cell = document.querySelector('#apps tbody tr td');"
            " const last = document.querySelector('#apps tbody tr').lastElementChild;"
            " return [wrap.scrollLeft, wrap.getBoundingClientRect().left, cell.getBoundingClientRect().left,"
            " cell.getBoundingClientRect().right, last.getBoundingClientRect().left];"
        )
        scrolled, wrap_left, name_left, name_right, last_left = box
        self.assertGreater(scrolled, 0)
        self.assertLessEqual(abs(name_left - wrap_left), 1)
        self.assertLessEqual(name_right, last_left)
        self.js("document.querySelector('.table-wrap').scrollLeft = 0")

    def test_print_at_sixteen_columns_splits_no_word(self):
        for report in (SCAN.sample, SCAN.sample_german):
            driver = make_driver()
            try:
                driver.get(file_url(report))
                ReportInBrowser.wait_ready(driver)
                columns, printed, width, broken, overflowing = printed_broken_words(driver)
                self.assertEqual(columns, 16)
                self.assertLess(printed, columns)
                self.assertLessEqual(width, PRINT_WIDTH)
                self.assertEqual(broken, [], report)
                self.assertEqual(overflowing, [], report)
            finally:
                driver.quit()

    def test_no_word_is_broken_on_screen(self):
        for width in (1280, 390):
            self.driver.execute_cdp_cmd(
                "Emulation.setDeviceMetricsOverride", {"width": width, "height": 4000, "deviceScaleFactor": 1, "mobile": width < 600}
            )
            try:
                broken = self.js(
                    "const cells = Array.from(document.querySelectorAll('#apps th, #apps td, .card, .chart .row'));"
                    " return (function () {" + BROKEN_WORDS_JS + "}).apply(null, [cells.filter(c =>"
                    " !(c.tagName === 'TD' && c.textContent.includes('://')))]);"
                )
                self.assertEqual(broken, [], width)
            finally:
                self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_colours_rank_by_severity(self):
        palette = self.js(
            "const s = getComputedStyle(document.documentElement);"
            " const o = {}; ['--bar', '--good', '--notice-bar', '--update', '--problem', '--unsigned'].forEach(v => o[v] = s.getPropertyValue(v));"
            " return o;"
        )
        palette = {k: hex_rgb(v) for k, v in palette.items()}
        bars = self.js(
            "return Array.from(document.querySelectorAll('.chart .row')).map(r =>"
            " [r.closest('.chart').dataset.chart, r.querySelector('.label').textContent, getComputedStyle(r.querySelector('.fill')).fill]);"
        )
        allowed = [palette[k] for k in ("--bar", "--good", "--notice-bar", "--update", "--problem")]
        for chart, label, fill in bars:
            self.assertIn(rgb(fill), allowed, (chart, label))
        fills = {(c, l): rgb(f) for c, l, f in bars}
        self.assertEqual(fills[("updates", "No update source")], palette["--bar"])
        self.assertEqual(fills[("updates", "Update available")], palette["--update"])
        self.assertEqual(fills[("verdicts", "Modified")], palette["--problem"])
        # Rows: faults amber-red, apps without a signature no check has seen red, known ad hoc or
        # unsigned apps in plain text, an available update a quiet rule before the name.
        rows = self.js(
            "const body = getComputedStyle(document.body).color;"
            " return Array.from(document.querySelectorAll('#apps tbody tr')).map(r => [r.className,"
            " getComputedStyle(r.cells[1]).color, getComputedStyle(r.cells[0]).boxShadow, body]);"
        )
        seen = set()
        for row_class, color, shadow, body in rows:
            seen.add(row_class)
            expected = {"problem": palette["--problem"], "unsigned": palette["--unsigned"]}.get(row_class, rgb(body))
            self.assertEqual(rgb(color), expected, row_class)
            if row_class == "update":
                self.assertIn("rgb(%d, %d, %d)" % tuple(palette["--update"]), shadow)
        self.assertEqual(seen, {"problem", "unsigned", "notice", "update", ""})

    def test_german_says_partial_too(self):
        driver = make_driver()
        try:
            driver.get(file_url(SCAN.sample_german))
            ReportInBrowser.wait_ready(driver)
            options = driver.execute_script("return document.querySelector('.facts').innerText")
            self.assertIn("Signaturen geprüft: 12 von 20 (abgebrochen)", options)
            self.assertIn(["In diesem Lauf nicht geprüft", 8], chart_bars(driver, "verdicts"))
        finally:
            driver.quit()

    def test_pictures(self):
        # For people to look at: screen, phone and paper, English and German.
        for report, name in ((SCAN.sample, "sample"), (SCAN.sample_german, "sample-de")):
            driver = make_driver()
            try:
                driver.get(file_url(report))
                ReportInBrowser.wait_ready(driver)
                save_screenshot(driver, name + "-1280.png")
                driver.execute_cdp_cmd(
                    "Emulation.setDeviceMetricsOverride", {"width": 390, "height": 5000, "deviceScaleFactor": 1, "mobile": True}
                )
                driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(arguments[0], 200)))")
                data = driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})["data"]
                with open(os.path.join(ARGS.out, name + "-390.png"), "wb") as f:
                    f.write(base64.b64decode(data))
            finally:
                driver.quit()
            pdf = os.path.join(ARGS.out, name + ".pdf")
            print_pdf(report, pdf)
            subprocess.run(["pdftoppm", "-png", "-r", "80", pdf, os.path.join(ARGS.out, name + "-print")], check=True)


class ChangesReport(unittest.TestCase):
    """The report of a scan compared with a baseline: its section, column and marked rows."""

    @classmethod
    def setUpClass(cls):
        cls.driver = make_driver()
        cls.driver.get(file_url(SCAN.changes))
        ReportInBrowser.wait_ready(cls.driver)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def test_section_column_marks_and_filtering(self):
        headings = self.js("return Array.from(document.querySelectorAll('h2')).map(h => h.textContent)")
        self.assertTrue(any(h.startswith("Changes since ") for h in headings), headings)
        cards = self.js(
            "return Array.from(document.querySelectorAll('.changes .card')).map(c =>"
            " [c.getAttribute('data-metric'), c.querySelector('.value').textContent,"
            " c.querySelector('.label').textContent, c.tagName]);"
        )
        # Security first; a removed app has no row to select.
        self.assertEqual(
            cards,
            [["change-VersionDowngraded", "1", "Downgraded", "BUTTON"], ["change-Added", "1", "Added", "BUTTON"],
             ["change-Removed", "1", "Removed", "DIV"], ["change-VersionChanged", "1", "Updated", "BUTTON"]],
        )
        removed = self.js("return Array.from(document.querySelectorAll('.removed li')).map(l => l.textContent)")
        self.assertEqual(removed, ["Gone (1.0)"])
        titles = self.js("return Array.from(document.querySelectorAll('#apps thead th')).map(t => t.textContent)")
        self.assertEqual(titles[1], "Change")
        rows = self.js(
            "return Array.from(document.querySelectorAll('#apps tbody tr')).map(r =>"
            " [r.cells[0].textContent, r.cells[1].textContent, r.classList.contains('changed'),"
            " getComputedStyle(r.cells[0]).boxShadow !== 'none']);"
        )
        fsi, pdi = "", ""
        self.assertEqual(
            sorted(rows),
            [["Higher", "updated %s1.0%s \u2192 %s1.1%s" % (fsi, pdi, fsi, pdi), True, True],
             ["Kept", "", False, False],
             ["Lower", "downgraded %s2.0%s \u2192 %s1.5%s" % (fsi, pdi, fsi, pdi), True, True],
             ["New", "added", True, True]],
        )
        # A figure selects its apps like the other figures, and the chip says which.
        self.driver.find_element("css selector", "[data-metric=change-VersionDowngraded]").click()
        self.assertEqual(ReportInBrowser.visible_names(self), ["Lower"])
        chip = self.driver.find_element("id", "selection")
        self.assertTrue(chip.is_displayed())
        self.assertIn("Downgraded", chip.text)
        self.driver.save_screenshot(os.path.join(ARGS.out, "changes.png"))
        chip.click()
        self.assertEqual(len(ReportInBrowser.visible_names(self)), 4)
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])


def main():
    global ARGS, SCAN
    parser = argparse.ArgumentParser()
    parser.add_argument("--scan", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("skipped: python3-selenium is not installed")
        return SKIP
    missing = [t for t in ("chromedriver", "pdfinfo", "pdftoppm", "pdftotext") if not shutil.which(t)]
    if not find_chromium() or missing:
        print("skipped: missing " + ", ".join(missing or ["chromium"]))
        return SKIP
    os.makedirs(ARGS.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="pivra-browser-") as work:
        SCAN = Scan(work)
        result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
