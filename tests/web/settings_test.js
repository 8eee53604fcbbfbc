// The page's settings module (web/wasm/WebSettings.cpp) under Node: what the
// options dialog does with typed text, a moved bar, Default and a stored
// block, worked out from the dialog's documented behaviour; and the pages of
// its description, which the page lays out.
//   node settings_test.js SITE/zelvo-settings.js
'use strict';
const fs = require('fs');
const path = require('path');

const script = path.resolve(process.argv[2] || '');
let failures = 0;
function expect(condition, what) {
    if (condition) return;
    failures += 1;
    console.error(`FAIL: ${what}`);
}

require(script)({ wasmBinary: fs.readFileSync(script.replace(/\.js$/, '.wasm')) }).then((m) => {
    const table = JSON.parse(m.UTF8ToString(m._zelvoSettingsDescription()));
    const block = m._malloc(38);
    const scratch = m._malloc(64);
    const row = (name) => table.fields.findIndex((field) => field.name === name);
    const offset = (name) => table.fields[row(name)].offset;
    const get = (name) => m._zelvoSettingsValue(block, row(name));
    const text = (name) => {
        m._zelvoSettingsText(block, row(name), scratch);
        return m.UTF8ToString(scratch);
    };
    const set = (name, value) => {
        m.HEAP16[(block + offset(name)) >> 1] = value;
    };
    const flags = () => m.HEAPU16[(block + table.offsets.flags) >> 1];
    const typed = (name, value) => {
        m.stringToUTF8(value, scratch, 64);
        m._zelvoSettingsTyped(block, row(name), scratch);
    };
    const fresh = () => m._zelvoSettingsNew(block);

    // A new block: the defaults of the Parameters selector, the dialog not pending.
    fresh();
    const defaults = { inputGamma100: 100, displayGamma100: 100, emphasis100: 0, lumaLower: 16,
                       blueLower: 16, redLower: 16, lumaUpper: 240, blueUpper: 240, redUpper: 240,
                       darkSetPoint: 8, lightSetPoint: 247, redWeight10: 0, blueWeight10: 0,
                       numberOfColors: 256, diffusionStrength: 0 };
    for (const [name, value] of Object.entries(defaults))
        expect(get(name) === value, `new block: ${name} is ${get(name)}, not ${value}`);
    expect(flags() === 0x01d6, `new block: flags 0x${flags().toString(16)}, not 0x1d6`);
    expect(m.HEAPU8[block] === 0, 'new block: the dialog is pending');

    // Typed text, as the dialog reads an edit box that has lost the focus:
    // [field, text, value kept, text shown, and other fields afterwards].
    const typing = [
        ['numberOfColors', '300', 256, '256'],
        ['numberOfColors', '1', 2, '2'],
        ['numberOfColors', '', 2, '2'],
        ['numberOfColors', 'x12', 2, '2'],
        ['numberOfColors', ' 16', 16, '16'],
        ['numberOfColors', '16.9', 16, '16'],
        ['numberOfColors', '2e2', 2, '2'],
        ['numberOfColors', '-40', 2, '2'],
        ['numberOfColors', '2560000000', 256, '256'],  // read as its first 7 characters
        ['numberOfColors', '0000016777', 16, '16'],    // "0000016"
        ['inputGamma100', '1.15', 115, '1.15', { displayGamma100: 115 }],
        ['inputGamma100', '1.119', 111, '1.11', { displayGamma100: 111 }],
        ['inputGamma100', '0.745', 75, '0.75', { displayGamma100: 75 }],
        ['inputGamma100', '3.5', 300, '3.00', { displayGamma100: 300 }],
        ['inputGamma100', '2.2e0', 220, '2.20'],
        ['displayGamma100', '1.8', 180, '1.80', { inputGamma100: 100 }],
        ['emphasis100', '-0.35', -35, '-0.35'],
        ['emphasis100', '-2', -100, '-1.00'],
        ['redWeight10', '-0.5', -5, '-0.50'],
        ['redWeight10', '0.25', 3, '0.30'],
        ['redWeight10', '1.5', 15, '1.50'],
        ['blueWeight10', '-0.1', 0, '0.00'],
        ['blueWeight10', '3.96', 40, '4.00'],
        ['lumaLower', '70', 64, '64'],
        ['lumaUpper', '7', 192, '192'],
        ['blueLower', '33', 32, '32'],
        ['redUpper', '300', 255, '255'],
        ['darkSetPoint', '20', 16, '16'],    // within 0 to luma lower (16)
        ['lightSetPoint', '200', 240, '240'], // within luma upper (240) to 255
        ['diffusionStrength', '80', 80, '80'],
        ['diffusionStrength', '-150', -100, '-100'],
    ];
    for (const [name, value, kept, shown, others] of typing) {
        fresh();
        typed(name, value);
        expect(get(name) === kept, `typed ${JSON.stringify(value)} into ${name}: ${get(name)}, not ${kept}`);
        expect(text(name) === shown, `typed ${JSON.stringify(value)} into ${name}: shows ${text(name)}, not ${shown}`);
        for (const [other, expected] of Object.entries(others || {}))
            expect(get(other) === expected, `typed ${value} into ${name}: ${other} is ${get(other)}, not ${expected}`);
    }

    // Set points follow their luma values.
    fresh();
    set('lumaLower', 10);
    typed('lumaLower', '5');
    expect(get('darkSetPoint') === 5, `luma lower 10 → 5 typed: dark set point ${get('darkSetPoint')}, not 5`);
    fresh();
    typed('lumaLower', '30');
    expect(get('darkSetPoint') === 8, 'luma lower raised: the dark set point moved');
    fresh();
    typed('lumaUpper', '250');
    expect(get('lightSetPoint') === 250, `luma upper 250 typed: light set point ${get('lightSetPoint')}, not 250`);
    fresh();
    set('lumaLower', 10);
    m._zelvoSettingsScroll(block, row('lumaLower'), 5);
    expect(get('lumaLower') === 5 && get('darkSetPoint') === 5,
           `luma lower dragged from 10 to 5: dark set point ${get('darkSetPoint')}, not 5`);
    fresh();
    m._zelvoSettingsScroll(block, row('lumaUpper'), 252);
    expect(get('lightSetPoint') === 252, `luma upper dragged to 252: light set point ${get('lightSetPoint')}`);
    fresh();
    m._zelvoSettingsScroll(block, row('inputGamma100'), 150);
    expect(get('displayGamma100') === 150, 'a dragged input gamma does not carry the display gamma');
    m._zelvoSettingsScroll(block, row('numberOfColors'), 999);
    expect(get('numberOfColors') === 256, 'a bar beyond its range is not clamped');
    m._zelvoSettingsRange(block, row('darkSetPoint'), scratch);
    expect(m.HEAP32[scratch >> 2] === 0 && m.HEAP32[(scratch >> 2) + 1] === 16,
           'the dark set point\'s range is not 0 to luma lower');

    // Default keeps the page and the diffusion settings; it brings back Low
    // shading and colour compensation.
    fresh();
    const flagsAt = (block + table.offsets.flags) >> 1;
    m.HEAPU16[flagsAt] = (flags() | table.flags.advancedPage) & ~table.flags.compensate & ~table.flags.shadingMask;
    set('lumaLower', 4);
    set('darkSetPoint', 3);
    m.HEAP16[(block + table.offsets.errorDiffusion) >> 1] = 1;
    set('diffusionStrength', 55);
    m._zelvoSettingsDefault(block);
    expect(get('lumaLower') === 16 && get('darkSetPoint') === 8, 'Default: luma lower and set point not restored');
    expect((flags() & table.flags.advancedPage) !== 0, 'Default lost the page');
    expect((flags() & table.flags.shadingMask) === 2, 'Default: not Low shading');
    expect((flags() & table.flags.compensate) !== 0, 'Default: no colour compensation');
    expect(m.HEAP16[(block + table.offsets.errorDiffusion) >> 1] === 1 && get('diffusionStrength') === 55,
           'Default changed the diffusion settings');

    // A stored block is shown with its values clamped, the set point after
    // its luma value.
    fresh();
    set('numberOfColors', 300);
    set('lumaLower', 70);
    set('darkSetPoint', 69);
    set('diffusionStrength', 500);
    const changed = m._zelvoSettingsOpen(block);
    expect(get('numberOfColors') === 256 && get('lumaLower') === 64 && get('darkSetPoint') === 64 &&
           get('diffusionStrength') === 100, 'a stored block is not clamped as the dialog shows it');
    const expectedMask = [row('numberOfColors'), row('lumaLower'), row('darkSetPoint'), row('diffusionStrength')]
        .reduce((mask, r) => mask | (1 << r), 0);
    expect(changed === expectedMask, `open: changed rows 0x${changed.toString(16)}, not 0x${expectedMask.toString(16)}`);
    fresh();
    expect(m._zelvoSettingsOpen(block) === 0, 'open: the defaults changed');

    // The pages: Basic shows the colours and the input gamma, Advanced every
    // value; each bar and edit box names its row, and each value on a page has both.
    const onPage = (page) => {
        const rows = new Map();
        for (const control of table.pages[page].controls)
            if (control.type === 'bar' || control.type === 'edit') {
                expect(control.row >= 0, `${page}: control ${control.id} has no row`);
                rows.set(control.row, (rows.get(control.row) || []).concat(control.type));
            }
        for (const [r, kinds] of rows)
            expect(kinds.sort().join() === 'bar,edit', `${page}: ${table.fields[r].name} has ${kinds}`);
        return [...rows.keys()].map((r) => table.fields[r].name).sort();
    };
    expect(onPage('basic').join() === 'inputGamma100,numberOfColors', `basic page: ${onPage('basic')}`);
    expect(onPage('advanced').length === table.diffusionRow, `advanced page: ${onPage('advanced')}`);
    expect(table.pages.basic.controls.filter((c) => c.type === 'radio').length === 3, 'basic: not three shadings');

    if (failures) {
        console.error(`${failures} failures`);
        process.exit(1);
    }
    console.log('settings: all cases passed');
}).catch((error) => {
    console.error(`FAIL: ${error}`);
    process.exit(1);
});
