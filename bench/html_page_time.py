#!/usr/bin/env python3
"""How soon an HTML report is usable in headless Chromium, and how long a sort and a filter take.

    html_page_time.py REPORT.html [--runs N]

Prints the medians over N fresh page loads (a new browser profile each): DOM interactive, the
moment the report's script has set up the table (the "pivra-ready" mark), a click on the size
title (largest first) and typing one letter into the filter box. Target for 5,000 apps:
interactive in under 1 s. Measures only; needs chromium, chromedriver and python3-selenium.
"""

import argparse
import pathlib
import shutil
import statistics
import sys
import tempfile

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-dev-shm-usage", "--window-size=1280,1000"]


def one_run(report):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or shutil.which("chromium-browser")
    for flag in FLAGS:
        options.add_argument(flag)
    with tempfile.TemporaryDirectory(prefix="pivra-page-time-") as profile:
        options.add_argument("--user-data-dir=" + profile)
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        try:
            driver.get(pathlib.Path(report).resolve().as_uri())
            WebDriverWait(driver, 30).until(
                lambda d: d.execute_script("return document.documentElement.dataset.ready") == "1")
            interactive, ready = driver.execute_script(
                "const n = performance.getEntriesByType('navigation')[0];"
                "const m = performance.getEntriesByName('pivra-ready')[0];"
                "return [n.domInteractive, m ? m.startTime : -1];")
            sort = driver.execute_script(
                "const b = document.querySelector('#apps thead th:nth-child(5) button');"
                "const t = performance.now(); b.click(); return performance.now() - t;")
            filter_ms = driver.execute_script(
                "const f = document.getElementById('filter'); f.value = 'a';"
                "const t = performance.now(); f.dispatchEvent(new Event('input'));"
                "return performance.now() - t;")
            return interactive, ready, sort, filter_ms
        finally:
            driver.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("python3-selenium is missing (scripts/setup.sh installs it)")
        return 0
    if not shutil.which("chromedriver"):
        print("chromedriver is missing (scripts/setup.sh installs it)")
        return 0
    runs = [one_run(args.report) for _ in range(args.runs)]
    names = ["DOM interactive", "table ready (script done)", "sort by size", "filter (one letter)"]
    for i, name in enumerate(names):
        print("%-28s %8.1f ms (median of %d)" % (name, statistics.median(r[i] for r in runs), len(runs)))
    ready = statistics.median(r[1] for r in runs)
    print("target: ready in under 1000 ms: %s" % ("met" if 0 <= ready < 1000 else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
