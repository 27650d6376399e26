#!/usr/bin/env python3
"""The report as a reader sees it: headless Chromium renders it at 1 400 px.

  browser_check.py CHROMIUM REPORT.html

- a screenshot of the page, which must not be blank;
- the page's layout read through the DOM: a copy of the report with a
  script added that measures, after layout, whether the page is wider than
  the window and whether any table reaches past the page's right edge
  outside a box that scrolls it, and whether every image loaded; Chromium's
  --dump-dom gives back what it wrote.
Prints one "ok ..." or "FAIL ..." line per check."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import matplotlib.image

WIDTH = 1400

MEASURE = """
<script>
window.addEventListener("load", () => {
  const page = document.documentElement.clientWidth;
  const out = [];
  out.push("page-width " + page);
  out.push("scroll-width " + document.documentElement.scrollWidth);
  document.querySelectorAll("table").forEach((t, i) => {
    const box = t.closest(".scroll");
    const right = (box || t).getBoundingClientRect().right;
    const scrolls = box ? getComputedStyle(box).overflowX : "none";
    out.push("table " + i + " right " + Math.ceil(right) + " width " + Math.ceil(t.scrollWidth) + " scrolls " + scrolls);
  });
  document.querySelectorAll("img").forEach((img, i) => {
    out.push("image " + i + " " + (img.complete && img.naturalWidth > 0 ? "loaded" : "broken")
             + " " + img.naturalWidth + "x" + img.naturalHeight + " shown " + Math.round(img.getBoundingClientRect().width));
  });
  const pre = document.createElement("pre");
  pre.id = "layout-check";
  pre.textContent = out.join("\\n");
  document.body.appendChild(pre);
});
</script>
"""

failed = 0


def check(what, condition, detail=""):
    global failed
    print(("ok " if condition else "FAIL ") + what + ("" if condition else f": {detail}"))
    failed += not condition
    return condition


def chromium(binary, profile, *args):
    flags = [
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--hide-scrollbars",
        f"--user-data-dir={profile}",
        f"--window-size={WIDTH},1000",
    ]
    # Chromium will not start as root with its sandbox; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    return subprocess.run([binary, *flags, *args], capture_output=True, timeout=120)


def main():
    binary, report = sys.argv[1:3]
    work = tempfile.mkdtemp()
    try:
        version = subprocess.run([binary, "--version"], capture_output=True, text=True).stdout.strip()
        print(f"browser: {version}, window {WIDTH} px wide")
        shot = os.path.join(work, "report.png")
        run = chromium(binary, os.path.join(work, "profile1"), f"--screenshot={shot}", "file://" + os.path.abspath(report))
        if check("chromium writes a screenshot of the report", os.path.exists(shot), run.stderr.decode()[-300:]):
            pixels = matplotlib.image.imread(shot)
            height, width = pixels.shape[:2]
            colours = {tuple(p) for p in pixels[:: max(1, height // 200), :: max(1, width // 200)].reshape(-1, pixels.shape[2]).tolist()}
            check(f"the screenshot is {width} px wide", width == WIDTH, f"{width}")
            check(f"the screenshot is not blank ({len(colours)} colours sampled)", len(colours) > 20)
        # The measuring copy sits beside the report, so that its links resolve alike.
        measured = os.path.join(os.path.dirname(os.path.abspath(report)), ".layout-check.html")
        with open(report, encoding="utf-8") as f:
            page = f.read()
        with open(measured, "w", encoding="utf-8") as f:
            f.write(page.replace("</body>", MEASURE + "</body>"))
        try:
            run = chromium(binary, os.path.join(work, "profile2"), "--virtual-time-budget=5000", "--dump-dom",
                           "file://" + measured)
        finally:
            os.remove(measured)
        dom = run.stdout.decode("utf-8", "replace")
        found = re.search(r'<pre id="layout-check">(.*?)</pre>', dom, re.S)
        if not check("the page was laid out and measured", found is not None, run.stderr.decode()[-300:]):
            return
        lines = found.group(1).splitlines()
        for line in lines:
            print(f"  layout: {line}")
        values = {l.split()[0]: int(l.split()[1]) for l in lines if l.startswith(("page-width", "scroll-width"))}
        page_width = values["page-width"]
        check(f"the page is no wider than the window ({values['scroll-width']} <= {page_width} px)",
              values["scroll-width"] <= page_width)
        tables = [l.split() for l in lines if l.startswith("table ")]
        overflow = [t for t in tables if int(t[3]) > page_width]
        check(f"no table of {len(tables)} reaches past the page's edge", tables and not overflow, f"{overflow}")
        wide = [t for t in tables if int(t[5]) > page_width]
        check(f"each table wider than the page ({len(wide)}) scrolls in its own box",
              all(t[7] in ("auto", "scroll") for t in wide), f"{wide}")
        images = [l.split() for l in lines if l.startswith("image ")]
        check(f"every image of {len(images)} loads", len(images) == 3 and all(i[2] == "loaded" for i in images), f"{images}")
        check("every image fits the page", all(int(i[5]) <= page_width for i in images), f"{images}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
sys.exit(1 if failed else 0)
