// Image files as the page reads and writes them. Before the browser decodes a
// file, its structure is checked here, so that a broken or cut file, or one
// whose header asks for more pixels than the page takes, gets a message of
// its own and never reaches the decoder: a PNG must be whole, chunk by chunk
// with their CRCs, from its header to IEND; a JPEG must have a frame header
// and its end marker. Written files are PNGs: RGB (RGBA with transparency)
// or indexed, the palette being the result's colours in order of first
// appearance, as zelvocolor --indexed writes it.

// The host's rectangles are 16-bit; beyond this many pixels the page's work
// memory (and the browser's canvas) would not be had.
export const largestSide = 32767;
export const largestPixels = 40000000;

const pngSignature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

const crcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        table[n] = c >>> 0;
    }
    return table;
})();

function crc32(bytes, start, end) {
    let crc = 0xffffffff;
    for (let i = start; i < end; ++i) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
}

function chunkName(bytes, at) {
    return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

function checkPng(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let at = 8, width = 0, height = 0, sawData = false;
    for (let first = true; ; first = false) {
        if (at + 12 > bytes.length) return { error: 'is cut short (a PNG ends with an IEND chunk)' };
        const length = view.getUint32(at);
        const name = chunkName(bytes, at + 4);
        if (length > bytes.length - at - 12)
            return { error: `is cut short in its ${name} chunk` };
        if (first && (name !== 'IHDR' || length !== 13))
            return { error: 'has no PNG header chunk (IHDR) where one must be' };
        const stored = view.getUint32(at + 8 + length);
        if (crc32(bytes, at + 4, at + 8 + length) !== stored)
            return { error: `is damaged: the ${name} chunk's check sum does not match` };
        if (name === 'IHDR') {
            width = view.getUint32(at + 8);
            height = view.getUint32(at + 12);
        } else if (name === 'IDAT') {
            sawData = true;
        } else if (name === 'IEND') {
            if (!sawData) return { error: 'has no image data (IDAT)' };
            return { format: 'png', type: 'image/png', width, height };
        }
        at += 12 + length;
    }
}

function checkJpeg(bytes) {
    let at = 2, width = 0, height = 0;
    // Markers up to the first frame header (SOF0 to SOF15 but DHT, JPG, DAC).
    while (at + 4 <= bytes.length) {
        if (bytes[at] !== 0xff) return { error: 'is damaged: a JPEG marker is missing' };
        const marker = bytes[at + 1];
        if (marker === 0xff) {
            ++at;
            continue;
        }
        const length = (bytes[at + 2] << 8) | bytes[at + 3];
        if (length < 2 || at + 2 + length > bytes.length) return { error: 'is cut short in its headers' };
        if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
            if (length < 7) return { error: 'has a broken frame header' };
            height = (bytes[at + 5] << 8) | bytes[at + 6];
            width = (bytes[at + 7] << 8) | bytes[at + 8];
            break;
        }
        if (marker === 0xd9 || marker === 0xda) return { error: 'has no frame header before its data' };
        at += 2 + length;
    }
    if (width === 0 && height === 0) return { error: 'is cut short in its headers' };
    // The end marker, perhaps followed by padding.
    let end = bytes.length;
    while (end > 0 && bytes[end - 1] === 0) --end;
    if (end < 2 || bytes[end - 2] !== 0xff || bytes[end - 1] !== 0xd9)
        return { error: 'is cut short (a JPEG ends with an end-of-image marker)' };
    return { format: 'jpeg', type: 'image/jpeg', width, height };
}

// What a file is: {format, type, width, height}, or {error} with the rest of
// a sentence that starts with the file's name.
export function inspectImage(bytes) {
    let found;
    if (bytes.length >= 8 && pngSignature.every((byte, i) => bytes[i] === byte)) found = checkPng(bytes);
    else if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff)
        found = checkJpeg(bytes);
    else return { error: 'is not a PNG or JPEG image' };
    if (found.error) return found;
    if (found.width < 1 || found.height < 1) return { error: 'declares an empty image' };
    const pixels = found.width * found.height;
    if (found.width > largestSide || found.height > largestSide || pixels > largestPixels)
        return {
            error: `is ${found.width} × ${found.height} pixels (${(pixels / 1e6).toFixed(1)} megapixels); ` +
                `the page takes at most ${largestSide} pixels a side and ${largestPixels / 1e6} megapixels`,
        };
    return found;
}

// --- writing ----------------------------------------------------------------

async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
}

function chunk(name, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) out[4 + i] = name.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out, 4, 8 + data.length));
    return out;
}

function header(width, height, colourType) {
    const data = new Uint8Array(13);
    const view = new DataView(data.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    data[8] = 8;  // bits per sample
    data[9] = colourType;
    return chunk('IHDR', data);  // deflate, adaptive filters, no interlace: all 0
}

// Rows of `bytesPerPixel` taken from `row(y, out, at)`, each after filter byte 0.
function rawRows(width, height, bytesPerPixel, fill) {
    const stride = width * bytesPerPixel + 1;
    const raw = new Uint8Array(stride * height);
    for (let y = 0; y < height; ++y) fill(y, raw, y * stride + 1);
    return raw;
}

async function assemble(width, height, colourType, extraChunks, raw) {
    const parts = [new Uint8Array(pngSignature), header(width, height, colourType), ...extraChunks,
                   chunk('IDAT', await deflate(raw)), chunk('IEND', new Uint8Array(0))];
    return new Blob(parts, { type: 'image/png' });
}

// RGB, or RGBA when `alpha`: the result's pixels as the page holds them (RGBA).
export async function rgbPng(width, height, rgba, alpha) {
    const planes = alpha ? 4 : 3;
    const raw = rawRows(width, height, planes, (y, out, at) => {
        let from = y * width * 4;
        for (let x = 0; x < width; ++x, from += 4, at += planes)
            for (let c = 0; c < planes; ++c) out[at + c] = rgba[from + c];
    });
    return assemble(width, height, alpha ? 6 : 2, [], raw);
}

// Indexed: `colours` the palette (packed RGBA, red in the low byte), `indices`
// each pixel's entry; a tRNS chunk when an entry is not opaque.
export async function indexedPng(width, height, colours, indices) {
    const palette = new Uint8Array(colours.length * 3);
    let lastTranslucent = -1;
    colours.forEach((colour, i) => {
        palette[i * 3] = colour & 0xff;
        palette[i * 3 + 1] = (colour >>> 8) & 0xff;
        palette[i * 3 + 2] = (colour >>> 16) & 0xff;
        if (colour >>> 24 !== 255) lastTranslucent = i;
    });
    const chunks = [chunk('PLTE', palette)];
    if (lastTranslucent >= 0)
        chunks.push(chunk('tRNS', Uint8Array.from(colours.slice(0, lastTranslucent + 1), (c) => c >>> 24)));
    const raw = rawRows(width, height, 1, (y, out, at) => {
        out.set(indices.subarray(y * width, (y + 1) * width), at);
    });
    return assemble(width, height, 3, chunks, raw);
}
