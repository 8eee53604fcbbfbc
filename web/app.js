// The page: the options dialog's two pages laid out from the module's own
// templates, the block they edit, the preview and the result. Every edit goes
// through the settings module (zelvo-settings, web/wasm/WebSettings.cpp),
// which holds the block and applies the dialog's ranges, decimals and typed
// values; the page only shows what it answers. Each change sends the block to
// the worker (worker.js), which runs the module; a newer change stops the run
// in flight through the shared word that the host's abort test reads.
import { indexedPng, inspectImage, rgbPng } from './png.js';

const $ = (id) => document.getElementById(id);

// --- the settings module and its block --------------------------------------

const settings = await createZelvoSettings();
const table = JSON.parse(settings.UTF8ToString(settings._zelvoSettingsDescription()));
const blockSize = table.blockSize;
const block = settings._malloc(blockSize);
const scratch = settings._malloc(64);
settings._zelvoSettingsNew(block);

const heap = () => settings.HEAPU8;

function field(offset) {
    const bytes = heap();
    return ((bytes[block + offset] | (bytes[block + offset + 1] << 8)) << 16) >> 16;
}

function setField(offset, value) {
    const bytes = heap();
    bytes[block + offset] = value & 0xff;
    bytes[block + offset + 1] = (value >> 8) & 0xff;
}

const flags = () => field(table.offsets.flags) & 0xffff;
const setFlags = (value) => setField(table.offsets.flags, value);
function setFlag(mask, on) {
    setFlags(on ? flags() | mask : flags() & ~mask);
}

function blockBytes() {
    const bytes = heap().slice(block, block + blockSize);
    bytes[table.offsets.dialogPending] = 0;
    return bytes;
}

function rowRange(row) {
    settings._zelvoSettingsRange(block, row, scratch);
    return [settings.HEAP32[scratch >> 2], settings.HEAP32[(scratch >> 2) + 1]];
}

function rowText(row) {
    settings._zelvoSettingsText(block, row, scratch);
    return settings.UTF8ToString(scratch);
}

const rowValue = (row) => settings._zelvoSettingsValue(block, row);

function typeInto(row, text) {
    settings.stringToUTF8(text, scratch, 64);
    settings._zelvoSettingsTyped(block, row, scratch);
}

// --- the dialog's pages, from their templates --------------------------------

const pairs = [];         // {row, bar, edit}: every value's controls, on the pages and below
const shadingRadios = []; // {level, input}
const compensationBoxes = [];

function place(element, control) {
    element.style.left = `calc(${control.x} * var(--dlu-x))`;
    element.style.top = `calc(${control.y} * var(--dlu-y))`;
    element.style.width = `calc(${control.width} * var(--dlu-x))`;
    element.style.height = `calc(${control.height} * var(--dlu-y))`;
    return element;
}

function layPage(page, container) {
    const ids = table.ids;
    container.style.width = `calc(${page.width} * var(--dlu-x))`;
    container.style.height = `calc(${page.height} * var(--dlu-y))`;
    const pageName = page.name;
    const bars = new Map(), edits = new Map();
    for (const control of page.controls) {
        let element = null;
        switch (control.type) {
        case 'text':
            element = document.createElement('span');
            element.className = 'text';
            element.style.textAlign = control.align;
            element.textContent = control.text;
            break;
        case 'group':
            element = document.createElement('div');
            element.className = 'group';
            element.innerHTML = '<span></span>';
            element.firstChild.textContent = control.text;
            break;
        case 'radio': {
            element = document.createElement('label');
            const input = document.createElement('input');
            input.type = 'radio';
            input.name = `shading-${pageName}`;
            const level = control.id - ids.highShading;
            input.addEventListener('change', () => {
                setFlags((flags() & ~table.flags.shadingMask) | level);
                changed();
            });
            element.append(input, control.text);
            shadingRadios.push({ level, input });
            break;
        }
        case 'check': {
            element = document.createElement('label');
            const input = document.createElement('input');
            input.type = 'checkbox';
            input.addEventListener('change', () => {
                setFlag(table.flags.compensate, input.checked);
                changed();
            });
            element.append(input, control.text);
            if (control.id === ids.compensation) compensationBoxes.push(input);
            break;
        }
        case 'push':
            // OK, Cancel and Help end or leave a dialog that the page does not have.
            if (control.id === ids.ok || control.id === ids.cancel || control.id === ids.help) continue;
            element = document.createElement('button');
            element.type = 'button';
            element.textContent = control.text;
            if (control.id === ids.defaults) {
                element.addEventListener('click', () => {
                    settings._zelvoSettingsDefault(block);
                    changed();
                });
            } else if (control.id === ids.basicPage || control.id === ids.advancedPage) {
                element.addEventListener('click', () => {
                    setFlags(flags() ^ table.flags.advancedPage);
                    showValues();
                });
            }
            break;
        case 'bar':
            element = document.createElement('input');
            element.type = 'range';
            element.step = 1;
            bars.set(control.row, element);
            break;
        case 'edit':
            element = document.createElement('input');
            element.type = 'text';
            element.spellcheck = false;
            edits.set(control.row, element);
            break;
        default:
            continue;
        }
        element.dataset.control = control.id;
        container.append(place(element, control));
    }
    for (const [row, bar] of bars) {
        const name = table.fields[row].name;
        bar.setAttribute('aria-label', name);
        if (edits.has(row)) edits.get(row).setAttribute('aria-label', name);
        pairs.push({ row, bar, edit: edits.get(row) ?? null, page: pageName });
    }
}

layPage(table.pages.basic, $('page-basic'));
layPage(table.pages.advanced, $('page-advanced'));
$('dialog-caption').textContent = table.pages.basic.caption;
pairs.push({ row: table.diffusionRow, bar: $('diffusion-bar'), edit: $('diffusion-edit'), page: null });

// A bar acts as the dialog's thumb dragged to its place; typed text counts when
// its box loses the focus (or on Enter), as the dialog reads an edit box.
for (const pair of pairs) {
    pair.bar.addEventListener('input', () => {
        settings._zelvoSettingsScroll(block, pair.row, Number(pair.bar.value));
        if (pair.row === table.diffusionRow) setField(table.offsets.errorDiffusion, 1);
        changed();
    });
    if (!pair.edit) continue;
    pair.edit.addEventListener('blur', () => {
        if (!pair.edit.dataset.typed) return showValues();
        delete pair.edit.dataset.typed;
        typeInto(pair.row, pair.edit.value);
        if (pair.row === table.diffusionRow) setField(table.offsets.errorDiffusion, 1);
        changed();
    });
    pair.edit.addEventListener('input', () => { pair.edit.dataset.typed = '1'; });
    pair.edit.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') pair.edit.blur();
    });
}

$('diffusion').addEventListener('change', () => {
    setField(table.offsets.errorDiffusion, $('diffusion').checked ? 1 : 0);
    changed();
});
$('sort-order').addEventListener('change', () => {
    setFlags((flags() & ~table.flags.sortOrderMask) | (Number($('sort-order').value) << 2));
    changed();
});
$('standard-cie').addEventListener('change', () => {
    setFlag(table.flags.standardCie, $('standard-cie').checked);
    changed();
});
$('dark-linear').addEventListener('change', () => {
    setFlag(table.flags.darkLinear, $('dark-linear').checked);
    changed();
});

// Every control shows the block as it is now.
function showValues() {
    const advanced = (flags() & table.flags.advancedPage) !== 0;
    $('page-basic').hidden = advanced;
    $('page-advanced').hidden = !advanced;
    for (const pair of pairs) {
        const [minimum, maximum] = rowRange(pair.row);
        pair.bar.min = minimum;
        pair.bar.max = maximum;
        pair.bar.value = rowValue(pair.row);
        if (pair.edit && !pair.edit.dataset.typed) pair.edit.value = rowText(pair.row);
    }
    const level = flags() & table.flags.shadingMask;
    for (const radio of shadingRadios) radio.input.checked = radio.level === level;
    for (const box of compensationBoxes) box.checked = (flags() & table.flags.compensate) !== 0;
    $('diffusion').checked = field(table.offsets.errorDiffusion) !== 0;
    $('sort-order').value = String((flags() & table.flags.sortOrderMask) >> 2);
    $('standard-cie').checked = (flags() & table.flags.standardCie) !== 0;
    $('dark-linear').checked = (flags() & table.flags.darkLinear) !== 0;
}

let lastSent = null;
function changed() {
    showValues();
    const bytes = blockBytes();
    if (lastSent && bytes.every((byte, i) => byte === lastSent[i])) return;
    scheduleRun();
}

// --- messages -----------------------------------------------------------------

function showMessage(text) {
    $('message').textContent = text;
    $('message').hidden = !text;
}

function setStatus(state, text) {
    $('status').dataset.state = state;
    $('status').textContent = text;
}

function logRun(id, outcome, text, timings = {}) {
    let entry = document.querySelector(`#runs li[data-run="${id}"]`);
    if (!entry) {
        entry = document.createElement('li');
        entry.dataset.run = id;
        $('runs').prepend(entry);
        while ($('runs').children.length > 50) $('runs').lastChild.remove();
    }
    entry.dataset.outcome = outcome;
    for (const [name, ms] of Object.entries(timings)) entry.dataset[name] = ms.toFixed(1);
    entry.textContent = `Run ${id}: ${text}`;
}

const number = (value) => value.toLocaleString('en-US');

// --- the worker -------------------------------------------------------------

const newestWord = new SharedArrayBuffer(4);
const newest = new Int32Array(newestWord);
const threads = Math.max(1, Math.min(7, (navigator.hardwareConcurrency || 2) - 1));
let worker = null;
let workerReady = false;
let current = null;   // the image on show: {name, base, width, height, data, planes, colours}
let loading = null;   // the image the worker is taking
let result = null;    // the last result on show
let runCounter = 0;
const runs = new Map(); // id -> {started, colours}

function startWorker() {
    workerReady = false;
    worker = new Worker('worker.js');
    worker.onmessage = (event) => onWorkerMessage(event.data);
    worker.onerror = (event) => {
        setStatus('failed', `The worker failed: ${event.message}`);
    };
    worker.postMessage({ type: 'start', newestWord, threads });
}

function onWorkerMessage(message) {
    switch (message.type) {
    case 'ready':
        workerReady = true;
        setStatus('idle', `Ready (the module's workers: up to ${message.threads + 1} threads).`);
        if (current) sendImage(current, true);
        break;
    case 'image-ready': {
        const image = loading;
        loading = null;
        if (!image) break;
        image.planes = message.planes;
        image.colours = message.colours;
        if (!image.restoring) showImage(image);
        scheduleRun();
        break;
    }
    case 'image-failed': {
        const image = loading;
        loading = null;
        showMessage(`${message.name} cannot be taken: ${message.reason}. The image on show stays.`);
        if (current && image !== current) sendImage(current, true);
        else setStatus('idle', 'No image.');
        break;
    }
    case 'progress':
        if (message.run !== runCounter) break;
        $('progress').value = message.thousandths;
        setStatus('running', `Run ${message.run}: ${['analysing', 'building the palette', 'writing'][message.stage]}…`);
        break;
    case 'result':
        onResult(message);
        break;
    case 'stopped': {
        const id = message.id;
        runs.delete(id);
        if (message.byPage) {
            logRun(id, 'stopped', `stopped by a newer change (the host's abort; result ${message.result})`);
            break;
        }
        const what = message.result === -108 ? 'out of memory' : `the module returned ${message.result}`;
        logRun(id, 'failed', what + (message.message ? ` (${message.message})` : ''));
        if (id === runCounter) {
            setStatus('failed', `Run ${id} failed: ${what}.`);
            showMessage(`The run failed: ${what}${message.message ? `: ${message.message}` : ''}.`);
        }
        break;
    }
    case 'skipped':
        runs.delete(message.id);
        logRun(message.id, 'skipped', 'skipped (a newer change came first)');
        break;
    case 'crashed':
        setStatus('failed', `The module stopped (${message.reason}); starting it again.`);
        showMessage(`The run failed: ${message.reason}. The module is started again.`);
        worker.terminate();
        startWorker();
        break;
    case 'log':
        console.warn(message.text);
        break;
    }
}

function sendImage(image, restoring = false) {
    Atomics.store(newest, 0, -1);  // the run in flight is of the image on show: stop it
    loading = image;
    image.restoring = restoring;
    const copy = image.data.data.slice().buffer;
    worker.postMessage({ type: 'image', name: image.name, width: image.width, height: image.height,
                         rgba: copy }, [copy]);
}

function scheduleRun() {
    if (!current || !workerReady || loading) return;
    const id = ++runCounter;
    Atomics.store(newest, 0, id);  // the run in flight stops at its next abort test
    lastSent = blockBytes();
    runs.set(id, { started: performance.now(), colours: field(table.offsets.numberOfColors) });
    worker.postMessage({ type: 'run', id, block: lastSent });
    $('progress').value = 0;
    setStatus('running', `Run ${id}…`);
    logRun(id, 'running', 'running');
}

// --- the image --------------------------------------------------------------

async function openBytes(name, bytes) {
    const found = inspectImage(bytes);
    if (found.error) {
        showMessage(`${name} ${found.error}.${current ? ' The image on show stays.' : ''}`);
        return;
    }
    let bitmap;
    try {
        bitmap = await createImageBitmap(new Blob([bytes], { type: found.type }),
                                         { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    } catch (error) {
        showMessage(`${name} cannot be decoded as a ${found.format.toUpperCase()} image: its data is ` +
                    `broken.${current ? ' The image on show stays.' : ''}`);
        return;
    }
    let data;
    try {
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext('2d', { willReadFrequently: true });
        context.drawImage(bitmap, 0, 0);
        data = context.getImageData(0, 0, bitmap.width, bitmap.height);
    } catch (error) {
        showMessage(`${name} is too large for the browser's memory.${current ? ' The image on show stays.' : ''}`);
        return;
    } finally {
        bitmap.close();
    }
    showMessage('');
    const base = name.replace(/^.*[\\/]/, '').replace(/\.[^.]*$/, '') || 'image';
    setStatus('loading', `Taking ${name}…`);
    sendImage({ name, base, width: data.width, height: data.height, data });
}

async function openFile(file) {
    if (!file) return;
    if (!workerReady) {
        showMessage('The module is still loading; try again in a moment.');
        return;
    }
    openBytes(file.name, new Uint8Array(await file.arrayBuffer()));
}

function showImage(image) {
    current = image;
    result = null;
    for (const id of ['before', 'after']) {
        const canvas = $(id);
        canvas.width = image.width;
        canvas.height = image.height;
    }
    $('before').getContext('2d').putImageData(image.data, 0, 0);
    $('after').getContext('2d').clearRect(0, 0, image.width, image.height);
    $('stage').hidden = false;
    $('empty').hidden = true;
    $('image-name').textContent = `${image.name} · ${image.width} × ${image.height} · ` +
        `${number(image.colours)} colours`;
    $('save-indexed').disabled = $('save-rgb').disabled = true;
    $('palette').replaceChildren();
    $('palette-summary').textContent = '';
    setZoom(zoom);
}

$('open-image').addEventListener('change', (event) => {
    openFile(event.target.files[0]);
    event.target.value = '';
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
    event.preventDefault();
    openFile(event.dataTransfer.files[0]);
});

// The samples are fetched at once, so that they are there offline later.
const samples = new Map();
fetch('samples/index.json').then((response) => response.json()).then(async (names) => {
    for (const name of names) {
        const bytes = new Uint8Array(await (await fetch(`samples/${name}`)).arrayBuffer());
        samples.set(name, bytes);
        const option = document.createElement('option');
        option.value = option.textContent = name;
        $('sample').append(option);
    }
}).catch(() => showMessage('The samples could not be fetched.'));
$('sample').addEventListener('change', () => {
    const name = $('sample').value;
    if (name && samples.has(name) && workerReady) openBytes(name, samples.get(name));
});

// --- the result -------------------------------------------------------------

function onResult(message) {
    const run = runs.get(message.id);
    runs.delete(message.id);
    const colours = run ? run.colours : 0;
    if (message.id !== runCounter || !current) {
        logRun(message.id, 'superseded', 'finished, but a newer change had come');
        return;
    }
    const image = current;
    result = { ...message, width: image.width, height: image.height, requested: colours };
    $('after').getContext('2d').putImageData(
        new ImageData(new Uint8ClampedArray(message.rgba.buffer), image.width, image.height), 0, 0);
    showPalette(result, image);
    $('save-indexed').disabled = !message.indices;
    $('save-rgb').disabled = false;
    $('progress').value = 1000;
    requestAnimationFrame(() => {
        const ready = performance.now() - run.started;
        result.readyMs = ready;
        const timing = `ready in ${Math.round(ready)} ms (the filter ${Math.round(message.filterMs)} ms)`;
        const timings = { readyMs: ready, runMs: message.runMs, filterMs: message.filterMs };
        if (message.census) {
            const text = `${image.name} already has ${number(message.distinct)} colours ` +
                `(${colours} or fewer requested): shown unchanged`;
            logRun(message.id, 'census', text, timings);
            setStatus('done', `${text}.`);
        } else {
            logRun(message.id, 'done', `${number(message.distinct)} colours, ${timing}`, timings);
            setStatus('done', `Run ${message.id}: ${number(message.distinct)} colours, ${timing}.`);
        }
        $('status').dataset.run = message.id;
    });
}

function hex(colour) {
    const rgb = ((colour & 0xff) << 16) | (colour & 0xff00) | ((colour >>> 16) & 0xff);
    return `#${rgb.toString(16).padStart(6, '0')}`;
}

function showPalette(shown, image) {
    const pixels = image.width * image.height;
    const order = Array.from(shown.colours.keys()).sort((a, b) => shown.counts[b] - shown.counts[a] || a - b);
    const items = order.map((i) => {
        const colour = shown.colours[i];
        const item = document.createElement('li');
        const swatch = document.createElement('span');
        const alpha = (colour >>> 24) / 255;
        swatch.style.background = alpha === 1 ? hex(colour)
            : `rgba(${colour & 0xff}, ${(colour >>> 8) & 0xff}, ${(colour >>> 16) & 0xff}, ${alpha})`;
        const count = document.createElement('span');
        count.textContent = number(shown.counts[i]);
        item.title = `${hex(colour)}${alpha === 1 ? '' : ` alpha ${colour >>> 24}`}: ` +
            `${number(shown.counts[i])} pixels (${(100 * shown.counts[i] / pixels).toFixed(2)} %)`;
        item.dataset.colour = hex(colour);
        item.dataset.count = shown.counts[i];
        item.append(swatch, count);
        return item;
    });
    $('palette').replaceChildren(...items);
    const listed = shown.colours.length < shown.distinct ? ` (the first ${number(shown.colours.length)} listed)` : '';
    $('palette-summary').textContent = `${number(shown.distinct)} distinct colours in the result${listed}, ` +
        `${number(pixels)} pixels; the original has ${number(image.colours)}.`;
    $('palette-summary').dataset.distinct = shown.distinct;
}

function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
}

$('save-indexed').addEventListener('click', async () => {
    if (!result || !result.indices) return;
    const png = await indexedPng(result.width, result.height, result.colours, result.indices);
    download(png, `${current.base}-${result.requested}-indexed.png`);
});
$('save-rgb').addEventListener('click', async () => {
    if (!result) return;
    const png = await rgbPng(result.width, result.height, result.rgba, current.planes === 4);
    download(png, `${current.base}-${result.requested}.png`);
});

// --- the stored block ---------------------------------------------------------

$('save-block').addEventListener('click', () => {
    download(new Blob([blockBytes()], { type: 'application/octet-stream' }),
             `${current ? current.base : 'zelvocolor'}-params.bin`);
});

$('load-block').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (bytes.length !== blockSize) {
        showMessage(`${file.name} is ${bytes.length} bytes; a parameter block is exactly ${blockSize} ` +
                    'bytes (as zelvocolor --save-params writes it). The settings stay.');
        return;
    }
    heap().set(bytes, block);
    const before = table.fields.map((_, row) => rowValue(row));
    const clamped = settings._zelvoSettingsOpen(block);
    const notes = table.fields.filter((_, row) => clamped & (1 << row)).map((entry) => {
        const row = table.fields.indexOf(entry);
        return `${entry.name} ${before[row]} became ${rowValue(row)}`;
    });
    showMessage(notes.length ? `${file.name}: values outside their ranges were brought in, as the ` +
                `dialog shows them: ${notes.join(', ')}.` : '');
    changed();
});

// --- zoom and split -----------------------------------------------------------

let zoom = 'fit';
let split = 0.5;

function setZoom(value) {
    zoom = value;
    for (const button of document.querySelectorAll('[data-zoom]'))
        button.setAttribute('aria-pressed', String(button.dataset.zoom === String(value)));
    if (!current) return;
    const viewer = $('viewer');
    // Fit fills the view; 1:1 is one image pixel to one device pixel, and the
    // zooms show whole pixels as squares.
    const scale = value === 'fit'
        ? Math.min((viewer.clientWidth - 2) / current.width, (viewer.clientHeight - 2) / current.height)
        : Number(value) / devicePixelRatio;
    $('stage').style.width = `${current.width * scale}px`;
    $('stage').style.height = `${current.height * scale}px`;
    $('stage').classList.toggle('pixelated', value !== 'fit');
}

for (const button of document.querySelectorAll('[data-zoom]'))
    button.addEventListener('click', () => setZoom(button.dataset.zoom === 'fit' ? 'fit' : Number(button.dataset.zoom)));
window.addEventListener('resize', () => { if (zoom === 'fit') setZoom('fit'); });

function setSplit(fraction) {
    split = Math.min(1, Math.max(0, fraction));
    const percent = `${(split * 100).toFixed(3)}%`;
    $('after').style.clipPath = `inset(0 0 0 ${percent})`;
    $('divider').style.left = percent;
    $('divider').setAttribute('aria-valuenow', String(Math.round(split * 100)));
}

$('divider').addEventListener('pointerdown', (event) => {
    $('divider').setPointerCapture(event.pointerId);
    event.preventDefault();
});
$('divider').addEventListener('pointermove', (event) => {
    if (!$('divider').hasPointerCapture(event.pointerId)) return;
    const box = $('stage').getBoundingClientRect();
    setSplit((event.clientX - box.left) / box.width);
});
$('divider').addEventListener('keydown', (event) => {
    if (event.key === 'ArrowLeft') setSplit(split - 0.02);
    else if (event.key === 'ArrowRight') setSplit(split + 0.02);
});
setSplit(0.5);

// --- start ----------------------------------------------------------------------

showValues();
if (!crossOriginIsolated) {
    setStatus('failed', 'Not cross-origin isolated.');
    showMessage('The module\'s threads and the stopping of a run need a cross-origin isolated page: ' +
                'serve this folder with ./scripts/web.sh, which sends the headers for it.');
} else {
    startWorker();
}
