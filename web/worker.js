// The page's worker: the host of the module (zelvo-web, web/wasm/WebRun.cpp),
// so that a run never holds up the page. It keeps the page's image and runs
// the module over it with each block the page sends; the page stops a run in
// flight by writing a newer run's number into the shared word `newest`, which
// the host's abort test reads. Progress goes back as the host hears it. The
// worker touches no pixel: it copies the page's RGBA in and the result out.
'use strict';
importScripts('zelvo-web.js');

let zelvo = null;    // the module's instance
let session = 0;     // its WebSession
let blockAt = 0;     // 38 bytes of its memory for the block of a run
let newest = null;   // Int32Array over the page's shared word
let starting = null; // the instance, once it has loaded
let size = null;     // the image's width and height

function memory() {
    return new Uint8Array(zelvo.wasmMemory.buffer);
}

function copyOut(at, length, Type = Uint8Array) {
    const bytes = memory().slice(at, at + length * Type.BYTES_PER_ELEMENT);
    return new Type(bytes.buffer);
}

async function start({ newestWord, threads }) {
    newest = new Int32Array(newestWord);
    zelvo = await createZelvoWeb({
        zelvoThreads: threads,
        mainScriptUrlOrBlob: 'zelvo-web.js',
        zelvoNewestRun: () => Atomics.load(newest, 0),
        zelvoProgress: (run, thousandths, stage) =>
            postMessage({ type: 'progress', run, thousandths, stage }),
        print: () => {},
        printErr: (text) => postMessage({ type: 'log', text }),
    });
    session = zelvo._zelvoWebCreate();
    blockAt = zelvo._malloc(38);
    postMessage({ type: 'ready', threads });
}

function takeImage({ width, height, rgba, name }) {
    size = null;
    const at = zelvo._zelvoWebInput(session, width, height);
    if (at === 0) {
        postMessage({ type: 'image-failed', name, reason: 'there is not enough memory for it' });
        return;
    }
    memory().set(new Uint8Array(rgba), at);
    const planes = zelvo._zelvoWebTakeInput(session);
    if (planes === 0) {
        postMessage({ type: 'image-failed', name, reason: 'there is not enough memory for it' });
        return;
    }
    size = { width, height };
    postMessage({ type: 'image-ready', name, width, height, planes,
                  colours: zelvo._zelvoWebSourceColours(session) });
}

function run({ id, block }) {
    if (Atomics.load(newest, 0) !== id || size === null) {
        postMessage({ type: 'skipped', id });
        return;
    }
    memory().set(block, blockAt);
    const began = performance.now();
    const result = zelvo._zelvoWebRun(session, blockAt, id);
    const runMs = performance.now() - began;
    const filterMs = zelvo._zelvoWebFilterMs(session);
    const census = zelvo._zelvoWebCensus(session) === 1;
    const message = zelvo.UTF8ToString(zelvo._zelvoWebMessage(session));
    if (result !== 0 && !census) {
        postMessage({ type: 'stopped', id, result, message, filterMs, runMs,
                      byPage: Atomics.load(newest, 0) !== id });
        return;
    }
    const { width, height } = size;
    const rgba = copyOut(zelvo._zelvoWebOutput(session), width * height * 4);
    const listed = zelvo._zelvoWebListed(session);
    const colours = copyOut(zelvo._zelvoWebColours(session), listed, Uint32Array);
    const counts = copyOut(zelvo._zelvoWebCounts(session), listed, Uint32Array);
    const indicesAt = zelvo._zelvoWebIndices(session);
    const indices = indicesAt === 0 ? null : copyOut(indicesAt, width * height);
    const transfer = [rgba.buffer, colours.buffer, counts.buffer];
    if (indices) transfer.push(indices.buffer);
    postMessage({ type: 'result', id, census, message, filterMs, runMs, rgba, colours, counts, indices,
                  distinct: zelvo._zelvoWebDistinct(session) }, transfer);
}

onmessage = async (event) => {
    const message = event.data;
    try {
        if (message.type === 'start') {
            starting = start(message);
            await starting;
            return;
        }
        await starting;
        if (message.type === 'image') takeImage(message);
        else if (message.type === 'run') run(message);
    } catch (error) {
        // The instance cannot be trusted after a trap: the page makes a new worker.
        postMessage({ type: 'crashed', reason: String(error && error.message ? error.message : error) });
        close();
    }
};
