#!/usr/bin/env node
// Checks glTF and GLB files with the Khronos glTF validator: one line per
// file ("FILE: N errors, M warnings"), then each error's code, pointer and
// message. Exits 1 when any file has an error, 2 when one cannot be read.
// External resources (buffers, images) are read from beside the file.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

// The bytes of the file name a relative URI stands for: each %XX the byte
// it encodes, whether or not the bytes are UTF-8 (decodeURIComponent would
// refuse a name that is not), as a Buffer, which fs takes as a path.
function fileNameOf(uri) {
    const raw = Buffer.from(uri, 'utf8');
    const out = [];
    for (let i = 0; i < raw.length; ++i) {
        const hex = raw[i] === 0x25 && i + 2 < raw.length ? raw.toString('latin1', i + 1, i + 3) : '';
        if (/^[0-9A-Fa-f]{2}$/.test(hex)) {
            out.push(parseInt(hex, 16));
            i += 2;
        } else {
            out.push(raw[i]);
        }
    }
    return Buffer.from(out);
}

async function check(file) {
    const bytes = fs.readFileSync(file);
    const report = await validator.validateBytes(new Uint8Array(bytes), {
        uri: path.basename(file),
        maxIssues: 200,
        externalResourceFunction: (uri) =>
            new Promise((resolve, reject) => {
                const where = Buffer.concat([
                    Buffer.from(path.dirname(file) + path.sep),
                    fileNameOf(uri),
                ]);
                fs.readFile(where, (err, data) => (err ? reject(err.toString()) : resolve(data)));
            }),
    });
    const issues = report.issues;
    console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings`);
    for (const m of issues.messages) {
        if (m.severity === 0) {
            console.log(`  ${m.code} ${m.pointer || ''} ${m.message}`);
        }
    }
    return issues.numErrors;
}

async function main() {
    const files = process.argv.slice(2);
    if (files.length === 0) {
        console.error('usage: validate.js FILE.gltf|FILE.glb...');
        process.exit(2);
    }
    let failed = 0;
    for (const f of files) {
        try {
            if ((await check(f)) > 0) {
                failed = 1;
            }
        } catch (e) {
            console.error(`${f}: ${e}`);
            process.exit(2);
        }
    }
    process.exit(failed);
}
main();
