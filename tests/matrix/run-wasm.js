// Runs a WebAssembly build of a program under Node with the arguments that
// follow: node run-wasm.js PROGRAM.js [ARGUMENT...]. The generated loader
// would fetch PROGRAM.wasm by URL, which Node refuses for a plain path, so
// the binary is read here and handed over. The module's workers come from a
// pool of ZELVO_WASM_THREADS threads (default 7, as many as the module
// starts besides the calling one; at least 1, as the loader waits for the
// pool before it runs anything). A program that ends without its main having
// returned is a failure.
'use strict';
const fs = require('fs');
const path = require('path');

const [program, ...args] = process.argv.slice(2);
if (!program) {
    process.stderr.write('usage: node run-wasm.js PROGRAM.js [ARGUMENT...]\n');
    process.exit(2);
}
const script = path.resolve(program);
const threads = Math.max(1, Number(process.env.ZELVO_WASM_THREADS ?? 7));
let ended = false;
process.on('beforeExit', () => {
    if (ended) return;
    process.stderr.write(`${program}: ended without finishing its main\n`);
    process.exit(1);
});
require(script)({
    arguments: args,
    thisProgram: program,
    wasmBinary: fs.readFileSync(script.replace(/\.js$/, '.wasm')),
    zelvoThreads: threads,
    onExit: (status) => {
        ended = true;
        process.exit(status);
    },
}).catch((error) => {
    process.stderr.write(`${program}: ${error}\n`);
    process.exit(1);
});
