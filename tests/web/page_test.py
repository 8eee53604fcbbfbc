#!/usr/bin/env python3
"""The page in a real browser: headless Chromium through chromium-driver.

  page_test.py SITE ZELVOCOLOR WORK CASE

SITE is the built page (build/wasm/site), served here as scripts/web.sh serves
it (web/serve.py); ZELVOCOLOR the native tool whose output the page must give;
WORK a scratch folder. CASE is one of:

  identity   a sample at 16 colours and 80 % diffusion, typed as a user types
             them: the preview's pixels, the downloaded PNGs (indexed and RGB)
             and the downloaded block equal zelvocolor's for the same options
             (-n 16 --dither 80, --save-params); a JPEG made by the browser
             too; the picture of the page for the README (WORK/page.png)
  cancel     a change while a run is in flight: that run stops through the
             host's abort (result -128), the next one finishes and equals
             zelvocolor's
  clamp      typed values out of range are clamped as the options dialog
             clamps them, with the dialog's conversion of typed text
  bad-files  broken, cut, huge and foreign files (and a block of the wrong
             size) give a message in the page, and the image on show stays;
             then, the server gone, a sample still opens and runs

The browser is found on PATH (chromium) or named by $CHROMIUM, its driver by
$CHROMEDRIVER; --no-sandbox only when running as root.
"""
import base64
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "web"))
import serve  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

WAIT = 60  # seconds for any one thing the page does


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- image files ------------------------------------------------------------

def png_chunk(name, data):
    body = name + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def make_png(width, height, rgb_rows, level=1):
    """An 8-bit RGB PNG of the rows (bytes of width * 3 each)."""
    raw = b"".join(b"\0" + row for row in rgb_rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(raw, level)) + png_chunk(b"IEND", b""))


def read_png(data):
    """(width, height, RGB or RGBA bytes, channels, palette entries, tRNS, palette and indices) of
    an 8-bit PNG of colour type 2, 3 or 6 (the last two for type 3)."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG")
    at, idat, palette, alphas = 8, b"", None, b""
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if name == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            check(depth == 8, "not 8 bits per sample")
        elif name == b"PLTE":
            palette = body
        elif name == b"tRNS":
            alphas = body
        elif name == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    channels = {2: 3, 3: 1, 6: 4}[colour_type]
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride if kind != 0 else 0):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    if colour_type == 3:
        out = bytearray()
        for index in pixels:
            out += palette[index * 3:index * 3 + 3]
        return width, height, bytes(out), 3, len(palette) // 3, alphas, palette, pixels
    return width, height, pixels, channels, None, alphas, None, None


def read_ppm(path):
    with open(path, "rb") as stream:
        data = stream.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    check(fields[0] == b"P6" and fields[3] == b"255", f"{path} is not a P6 PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height * 3]


def first_difference(a, b, width):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            pixel = i // 3
            return f"row {pixel // width}, column {pixel % width}, channel {i % 3}: {x} != {y}"
    return f"lengths {len(a)} and {len(b)}"


# --- the browser ------------------------------------------------------------

class Page:
    def __init__(self, site, work):
        self.work = work
        self.downloads = os.path.join(work, "downloads")
        shutil.rmtree(self.downloads, ignore_errors=True)
        os.makedirs(self.downloads)
        self.server = serve.make_server(site)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.profile = tempfile.mkdtemp(prefix="zelvo-chromium-")
        options = Options()
        for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--window-size=1400,1000", "--hide-scrollbars",
                         "--force-device-scale-factor=1", f"--user-data-dir={self.profile}"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.binary_location = os.environ.get("CHROMIUM") or shutil.which("chromium") or "chromium"
        options.add_experimental_option("prefs", {"download.default_directory": self.downloads,
                                                  "download.prompt_for_download": False})
        driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver") or "chromedriver"
        self.driver = webdriver.Chrome(service=Service(driver), options=options)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})
        self.driver.get(self.url)
        self.wait_for(lambda: self.state() == "idle", "the module to load")

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.server.shutdown()
            shutil.rmtree(self.profile, ignore_errors=True)

    def find(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def wait_for(self, condition, what, timeout=WAIT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if condition():
                return
            time.sleep(0.02)
        raise Failure(f"timed out waiting for {what}; status: {self.status_text()!r}, "
                      f"message: {self.message()!r}")

    def state(self):
        return self.find("#status").get_attribute("data-state")

    def status_text(self):
        return self.find("#status").text

    def message(self):
        element = self.find("#message")
        return element.get_attribute("textContent") if element.get_attribute("hidden") is None else ""

    def newest_run(self):
        return int(self.driver.execute_script("return document.querySelector('#runs li')?.dataset.run ?? 0"))

    def outcome(self, run):
        return self.driver.execute_script(
            f"return document.querySelector('#runs li[data-run=\"{run}\"]')?.dataset.outcome ?? null")

    def wait_for_preview(self):
        """Waits for the newest run to be shown; returns its number."""
        self.wait_for(lambda: self.state() in ("done", "failed") and
                      self.find("#status").get_attribute("data-run") == str(self.newest_run()),
                      "the preview")
        check(self.state() == "done", f"the run failed: {self.status_text()}")
        return self.newest_run()

    def open_sample(self, name):
        Select(self.find("#sample")).select_by_value(name)
        self.wait_for(lambda: self.find("#image-name").text.startswith(name + " "), f"{name} to open")
        return self.wait_for_preview()

    def open_file(self, path):
        self.find("#open-image").send_keys(path)

    def edit(self, page, field):
        """The edit box of a field ("numberOfColors") on a page ("basic", "advanced", or
        None for the settings below the dialog)."""
        scope = f"#page-{page} " if page else "#tool "
        return self.find(f"{scope}input[type=text][aria-label={field}]" if page else "#diffusion-edit")

    def type_into(self, page, field, text):
        box = self.edit(page, field)
        box.click()
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(text)
        box.send_keys(Keys.TAB)  # the box loses the focus

    def show_page(self, page):
        if self.find(f"#page-{page}").get_attribute("hidden") is not None:
            self.find(f"#page-{'basic' if page == 'advanced' else 'advanced'} button[data-control="
                      f"'{1017 if page == 'advanced' else 1016}']").click()

    def canvas_pixels(self, canvas="after"):
        """The RGB bytes of a canvas of the viewer."""
        data = self.driver.execute_script(f"""
            const canvas = document.getElementById('{canvas}');
            const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            const rgb = new Uint8Array(rgba.length / 4 * 3);
            for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) rgb.set(rgba.subarray(i, i + 3), j);
            let text = '';
            for (let i = 0; i < rgb.length; i += 0x8000)
                text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
            return [canvas.width, canvas.height, btoa(text)];""")
        return data[0], data[1], base64.b64decode(data[2])

    def download(self, button, name):
        path = os.path.join(self.downloads, name)
        if os.path.exists(path):
            os.remove(path)
        self.find(button).click()
        self.wait_for(lambda: os.path.exists(path) and not os.path.exists(path + ".crdownload"),
                      f"the download of {name}")
        time.sleep(0.1)
        with open(path, "rb") as stream:
            return stream.read()


def zelvocolor(tool, work, source, options, name):
    output = os.path.join(work, name + ".ppm")
    block = os.path.join(work, name + ".bin")
    for stale in (output, block):
        if os.path.exists(stale):
            os.remove(stale)
    command = [tool, "-q", *options, "--save-params", block, source, output]
    run = subprocess.run(command, capture_output=True, text=True)
    check(run.returncode == 0, f"{' '.join(command)} failed: {run.stderr}")
    with open(block, "rb") as stream:
        return read_ppm(output), stream.read()


# --- the cases ----------------------------------------------------------------

def case_identity(page, site, tool, work):
    for sample in ("coffee.png", "chelsea.png"):
        first = page.open_sample(sample)
        if sample == "coffee.png":
            page.type_into("basic", "numberOfColors", "16")
            page.type_into(None, "diffusionStrength", "80")
            check(page.find("#diffusion").is_selected(), "typing a strength does not switch diffusion on")
            check(page.wait_for_preview() == first + 2, "not one run for each change")
        else:  # the settings stay when another image is opened
            check(page.edit("basic", "numberOfColors").get_attribute("value") == "16" and
                  page.edit(None, "diffusionStrength").get_attribute("value") == "80",
                  "the settings changed with the image")
        (width, height, expected), expected_block = zelvocolor(
            tool, work, os.path.join(site, "samples", sample), ["-n", "16", "--dither", "80"], sample)
        shown_width, shown_height, shown = page.canvas_pixels()
        check((shown_width, shown_height) == (width, height), f"{sample}: the preview is not the image's size")
        check(shown == expected, f"{sample}: the preview differs from zelvocolor's output at "
              + first_difference(expected, shown, width))
        distinct = int(page.find("#palette-summary").get_attribute("data-distinct"))
        check(distinct == len({expected[i:i + 3] for i in range(0, len(expected), 3)}),
              f"{sample}: the page counts {distinct} colours")
        check(len(page.driver.find_elements(By.CSS_SELECTOR, "#palette li")) == distinct,
              f"{sample}: not one swatch per colour")
        counts = sum(int(item.get_attribute("data-count"))
                     for item in page.driver.find_elements(By.CSS_SELECTOR, "#palette li"))
        check(counts == width * height, f"{sample}: the swatches count {counts} pixels")

        base = sample[:-4]
        indexed = os.path.join(work, f"{base}-indexed.png")
        run = subprocess.run([tool, "-q", "-n", "16", "--dither", "80", "--indexed",
                              os.path.join(site, "samples", sample), indexed], capture_output=True, text=True)
        check(run.returncode == 0, f"zelvocolor --indexed failed: {run.stderr}")
        with open(indexed, "rb") as stream:
            tool_palette, tool_indices = read_png(stream.read())[6:]
        for button, name in (("#save-indexed", f"{base}-16-indexed.png"), ("#save-rgb", f"{base}-16.png")):
            png_width, png_height, pixels, _, entries, _, palette, indices = read_png(page.download(button, name))
            check((png_width, png_height) == (width, height), f"{name} has the wrong size")
            check(pixels == expected, f"{name} differs from zelvocolor's output at "
                  + first_difference(expected, pixels, width))
            if button == "#save-indexed":
                check(entries == distinct, f"{name} has {entries} palette entries, not {distinct}")
                check(palette == tool_palette and indices == tool_indices,
                      f"{name}: the palette or the indices are not those of zelvocolor --indexed")
        block = page.download("#save-block", f"{base}-params.bin")
        check(block == expected_block, f"the page's block {block.hex()} is not zelvocolor's "
              f"{expected_block.hex()} for -n 16 --dither 80")

    # A JPEG, as the browser writes one, decoded by the browser on both sides.
    jpeg = base64.b64decode(page.driver.execute_async_script("""
        const done = arguments[0];
        document.getElementById('before').toBlob(async (blob) => {
            const bytes = new Uint8Array(await blob.arrayBuffer());
            let text = '';
            for (const byte of bytes) text += String.fromCharCode(byte);
            done(btoa(text));
        }, 'image/jpeg', 0.9);"""))
    path = os.path.join(work, "photo.jpg")
    with open(path, "wb") as stream:
        stream.write(jpeg)
    page.open_file(path)
    page.wait_for(lambda: page.find("#image-name").text.startswith("photo.jpg "), "the JPEG to open")
    page.wait_for_preview()
    width, height, original = page.canvas_pixels("before")
    decoded = os.path.join(work, "photo-decoded.png")
    with open(decoded, "wb") as stream:
        stream.write(make_png(width, height, [original[y * width * 3:(y + 1) * width * 3] for y in range(height)]))
    (_, _, expected), _ = zelvocolor(tool, work, decoded, ["-n", "16", "--dither", "80"], "photo")
    check(page.canvas_pixels()[2] == expected, "the JPEG's preview differs from zelvocolor's output")

    # The split follows a drag of its line; 1:1 shows one image pixel to one screen pixel.
    divider = page.find("#divider")
    stage = page.find("#stage")
    ActionChains(page.driver).click_and_hold(divider).move_by_offset(-stage.size["width"] // 4, 0) \
        .release().perform()
    split = int(divider.get_attribute("aria-valuenow"))
    check(20 <= split <= 30, f"the split is at {split} % after a drag to a quarter")
    page.find('[data-zoom="1"]').click()
    check(stage.size["width"] == width and stage.size["height"] == height,
          f"1:1 shows the {width} × {height} image at {stage.size['width']} × {stage.size['height']}")
    page.find('[data-zoom="fit"]').click()
    page.driver.execute_script("document.getElementById('divider').dispatchEvent("
                               "new KeyboardEvent('keydown', {key: 'ArrowRight'}));")
    check(int(divider.get_attribute("aria-valuenow")) == split + 2, "the arrow key does not move the split")
    ActionChains(page.driver).click_and_hold(divider).move_to_element(stage).release().perform()

    # The picture of the page for the README: the sample at 16 colours on the Advanced page.
    page.open_sample("coffee.png")
    page.show_page("advanced")
    page.wait_for(lambda: page.find("#page-advanced").get_attribute("hidden") is None, "the Advanced page")
    page.driver.execute_script("document.getElementById('run-log').open = false; window.scrollTo(0, 0);")
    time.sleep(0.3)
    page.driver.save_screenshot(os.path.join(work, "page.png"))


def noise_png(path, width, height):
    """Noise: as many colours as pixels, nearly, so the census never stops a run."""
    noise = hashlib.shake_128(b"zelvo noise").digest(width * height * 3)
    rows = [noise[y * width * 3:(y + 1) * width * 3] for y in range(height)]
    with open(path, "wb") as stream:
        stream.write(make_png(width, height, rows, level=0))


def case_cancel(page, site, tool, work):
    path = os.path.join(work, "noise.png")
    noise_png(path, 2000, 1500)
    page.find("#page-basic input[type=radio]").click()  # High shading: a longer run
    page.type_into(None, "diffusionStrength", "100")
    page.open_file(path)
    page.wait_for(lambda: page.find("#image-name").text.startswith("noise.png "), "the noise to open")
    page.wait_for_preview()
    # Two changes made from the page's own thread, the second as soon as the
    # run of the first is under way, so that it surely comes while that run is
    # in flight (a run that ends first makes the case try again).
    for attempt in range(3):
        first, colours = str(24 + 16 * attempt), str(32 + 16 * attempt)
        stopped = page.driver.execute_async_script("""
            const [box, first, second, done] = arguments;
            const type = (text) => {
                box.focus();
                box.value = text;
                box.dispatchEvent(new Event('input'));
                box.blur();
            };
            type(first);
            const run = Number(document.querySelector('#runs li').dataset.run);
            const poll = setInterval(() => {
                if (document.getElementById('progress').value < 100) return;
                clearInterval(poll);
                type(second);
                done(run);
            }, 2);""", page.edit("basic", "numberOfColors"), first, colours)
        newest = page.wait_for_preview()
        check(newest == stopped + 1, f"run {stopped} was followed by run {newest}")
        if page.outcome(stopped) == "stopped":
            break
    else:
        raise Failure("no run was in flight when the change came, in three tries")
    entry = page.find(f'#runs li[data-run="{stopped}"]').get_attribute("textContent")
    check("-128" in entry, f"the stopped run's entry does not give the abort's result: {entry!r}")
    (width, _, expected), _ = zelvocolor(tool, work, path, ["-n", colours, "--dither", "100",
                                                            "--shading", "high"], "noise")
    shown = page.canvas_pixels()[2]
    check(shown == expected, "the run after the stopped one differs from zelvocolor's output at "
          + first_difference(expected, shown, width))


def case_clamp(page, site, tool, work):
    page.open_sample("chelsea.png")

    def block_field(offset):
        block = page.download("#save-block", "chelsea-params.bin")
        return struct.unpack_from("<h", block, offset)[0]

    # (page, field, typed, shown afterwards, block offset, stored value); what the
    # options dialog does with such text: clamped into the bar's range, a third
    # decimal of a gamma dropped, a weighting rounded half up at its one decimal.
    cases = [
        ("basic", "numberOfColors", "300", "256", 30, 256),
        ("basic", "numberOfColors", "1", "2", 30, 2),
        ("basic", "numberOfColors", "16.9", "16", 30, 16),
        ("basic", "numberOfColors", "abc", "2", 30, 2),
        ("basic", "numberOfColors", "12345678", "256", 30, 256),  # the first 7 characters are read
        ("basic", "inputGamma100", "9", "3.00", 4, 300),
        ("basic", "inputGamma100", "0.745", "0.75", 4, 75),
        ("basic", "inputGamma100", "1.119", "1.11", 4, 111),
        ("advanced", "displayGamma100", "0.1", "0.75", 6, 75),
        ("advanced", "emphasis100", "-7", "-1.00", 8, -100),
        ("advanced", "redWeight10", "-0.5", "-0.50", 26, -5),
        ("advanced", "redWeight10", "0.25", "0.30", 26, 3),
        ("advanced", "redWeight10", "5", "3.00", 26, 30),
        ("advanced", "blueWeight10", "-1", "0.00", 28, 0),
        ("advanced", "lumaLower", "99", "64", 10, 64),
        ("advanced", "lumaUpper", "100", "192", 16, 192),
        ("advanced", "blueUpper", "0", "224", 18, 224),
        ("advanced", "redLower", "40", "32", 14, 32),
        ("advanced", "darkSetPoint", "70", "64", 22, 64),  # within 0 to luma lower (64)
        ("advanced", "lightSetPoint", "100", "192", 24, 192),  # within luma upper (192) to 255
        (None, "diffusionStrength", "250", "100", 34, 100),
        (None, "diffusionStrength", "-250", "-100", 34, -100),
    ]
    for where, field, typed, shown, offset, stored in cases:
        if where:
            page.show_page(where)
        page.type_into(where, field, typed)
        text = page.edit(where, field).get_attribute("value")
        check(text == shown, f"{field}: typed {typed!r}, the box shows {text!r}, not {shown!r}")
        value = block_field(offset)
        check(value == stored, f"{field}: typed {typed!r}, the block holds {value}, not {stored}")
        if field == "inputGamma100":
            page.show_page("advanced")
            display = page.edit("advanced", "displayGamma100").get_attribute("value")
            check(display == shown, f"the display gamma shows {display!r} after the input gamma {shown!r}")
            page.show_page("basic")
    # A stored block as zelvocolor saves it opens with its values; one with a
    # value outside its range is brought in as the dialog shows it, with a message.
    source = os.path.join(site, "samples", "chelsea.png")
    (width, _, expected), saved = zelvocolor(tool, work, source, [
        "-n", "24", "--dither", "50", "--shading", "medium", "--input-gamma", "2.2",
        "--display-gamma", "1.8", "--red-weight", "1.5"], "saved")
    path = os.path.join(work, "saved.bin")
    with open(path, "wb") as stream:
        stream.write(saved)
    runs = page.newest_run()
    page.find("#load-block").send_keys(path)
    page.wait_for(lambda: page.newest_run() > runs, "a run with the loaded block")
    page.wait_for_preview()
    page.show_page("advanced")
    for field, shown in (("numberOfColors", "24"), ("inputGamma100", "2.20"), ("displayGamma100", "1.80"),
                         ("redWeight10", "1.50")):
        text = page.edit("advanced", field).get_attribute("value")
        check(text == shown, f"the loaded block shows {field} {text!r}, not {shown!r}")
    check(page.edit(None, "diffusionStrength").get_attribute("value") == "50" and
          page.find("#diffusion").is_selected(), "the loaded block's diffusion is not shown")
    check(page.find("#page-advanced input[type=radio][name$=ADVANCED_OPTIONS]:checked")
          .find_element(By.XPATH, "..").text == "Medium Shading", "the loaded block's shading is not shown")
    check(page.canvas_pixels()[2] == expected, "the preview with the loaded block differs from zelvocolor's "
          "output with those options")
    check(page.message() == "", f"a message for a good block: {page.message()!r}")
    outside = bytearray(saved)
    struct.pack_into("<h", outside, 30, 300)
    with open(path, "wb") as stream:
        stream.write(bytes(outside))
    page.find("#load-block").send_keys(path)
    page.wait_for(lambda: page.message() != "", "a message for the block with 300 colours")
    check("numberOfColors 300 became 256" in page.message(), f"the message is {page.message()!r}")
    check(page.edit("advanced", "numberOfColors").get_attribute("value") == "256", "300 colours not clamped")
    page.show_page("basic")
    page.find('#page-basic button[data-control="1018"]').click()  # Default, for what follows

    # A luma value typed below its set point takes the set point with it.
    page.show_page("advanced")
    page.type_into("advanced", "lumaLower", "20")
    page.type_into("advanced", "darkSetPoint", "12")
    page.type_into("advanced", "lumaLower", "5")
    dark = page.edit("advanced", "darkSetPoint").get_attribute("value")
    check(dark == "5", f"the dark set point shows {dark!r} after luma lower 5")
    check(block_field(22) == 5, "the dark set point did not follow luma lower into the block")
    # Default restores the defaults, keeps the page and the diffusion settings.
    page.find('#page-advanced button[data-control="1018"]').click()
    check(page.edit("advanced", "lumaLower").get_attribute("value") == "16", "Default left luma lower")
    check(page.edit("advanced", "darkSetPoint").get_attribute("value") == "8", "Default left the set point")
    check(page.find("#page-advanced").get_attribute("hidden") is None, "Default changed the page")
    check(block_field(34) == 50, "Default changed the diffusion strength")
    page.wait_for_preview()


def case_bad_files(page, site, tool, work):
    page.open_sample("coffee.png")
    before = hashlib.sha256(page.canvas_pixels("before")[2]).hexdigest()
    after = hashlib.sha256(page.canvas_pixels("after")[2]).hexdigest()
    name = page.find("#image-name").text
    runs = page.newest_run()
    with open(os.path.join(site, "samples", "chelsea.png"), "rb") as stream:
        good = stream.read()

    def with_crc(data):
        """Every chunk's CRC made right again."""
        out, at = bytearray(data[:8]), 8
        while at + 12 <= len(data):
            length = struct.unpack(">I", data[at:at + 4])[0]
            body = data[at + 4:at + 8 + length]
            out += data[at:at + 4] + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
            at += 12 + length
        return bytes(out)

    idat = good.index(b"IDAT")
    scrambled = bytearray(good)
    for i in range(idat + 4, idat + 4 + 2000):
        scrambled[i] ^= 0x5A
    huge = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 40000, 30000, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(b"\0" * 100)) + png_chunk(b"IEND", b""))
    wide = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 40000, 1, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(b"\0" * 100)) + png_chunk(b"IEND", b""))
    cases = [
        ("cut.png", good[:len(good) // 2], "cut short"),
        ("no-end.png", good[:-12], "cut short"),
        ("bad-crc.png", bytes(scrambled), "check sum"),
        ("bad-data.png", with_crc(bytes(scrambled)), "cannot be decoded"),
        ("huge.png", huge, "40000 × 30000 pixels"),
        ("wide.png", wide, "40000 × 1 pixels"),
        ("notes.png", b"just some text, not an image\n", "not a PNG or JPEG image"),
        ("empty.jpg", b"", "not a PNG or JPEG image"),
        ("cut.jpg", b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
                    b"\xff\xc0\x00\x11\x08\x00\x10\x00\x10\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01",
         "cut short"),
    ]
    for file_name, data, expected in cases:
        path = os.path.join(work, file_name)
        with open(path, "wb") as stream:
            stream.write(data)
        page.driver.execute_script("document.getElementById('message').hidden = true;")
        page.open_file(path)
        page.wait_for(lambda: page.message() != "", f"a message for {file_name}", timeout=20)
        text = page.message()
        check(text.startswith(file_name) and expected in text,
              f"{file_name}: the message is {text!r}, not one saying {expected!r}")
        check("stays" in text, f"{file_name}: the message does not say the image stays: {text!r}")
        check(page.find("#image-name").text == name, f"{file_name}: the image name changed")
        check(hashlib.sha256(page.canvas_pixels("before")[2]).hexdigest() == before,
              f"{file_name}: the original on show changed")
        check(hashlib.sha256(page.canvas_pixels("after")[2]).hexdigest() == after,
              f"{file_name}: the preview on show changed")
        check(page.newest_run() == runs, f"{file_name}: a run was started")

    # A parameter block that is not 38 bytes leaves the settings as they are.
    path = os.path.join(work, "short.bin")
    with open(path, "wb") as stream:
        stream.write(bytes(37))
    page.driver.execute_script("document.getElementById('message').hidden = true;")
    page.find("#load-block").send_keys(path)
    page.wait_for(lambda: page.message() != "", "a message for the short block", timeout=20)
    check("37 bytes" in page.message() and "38" in page.message(), f"the message is {page.message()!r}")
    check(page.edit("basic", "numberOfColors").get_attribute("value") == "256", "the settings changed")
    check(page.newest_run() == runs, "the short block started a run")
    # A good file after all that is taken, with the server gone: once loaded
    # the page needs none.
    page.server.shutdown()
    page.server.server_close()
    page.open_sample("chelsea.png")
    page.type_into("basic", "numberOfColors", "8")
    page.wait_for_preview()


CASES = {"identity": case_identity, "cancel": case_cancel, "clamp": case_clamp,
         "bad-files": case_bad_files}


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        sys.stderr.write(__doc__)
        return 2
    site, tool, work, case = sys.argv[1:]
    work = os.path.join(os.path.abspath(work), case)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    page = Page(os.path.abspath(site), work)
    try:
        CASES[case](page, os.path.abspath(site), os.path.abspath(tool), work)
    except Failure as failure:
        page.driver.save_screenshot(os.path.join(work, "failure.png"))
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        page.close()
    print(f"page {case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
