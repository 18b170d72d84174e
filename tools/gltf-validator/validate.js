#!/usr/bin/env node
// Checks glTF and GLB files with the Khronos glTF validator: one line per
// file ("FILE: N errors, M warnings"), then each error's code, pointer and
// message. Exits 1 when any file has an error, 2 when one cannot be read.
// External resources (buffers, images) are read from beside the file.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

async function check(file) {
    const bytes = fs.readFileSync(file);
    const report = await validator.validateBytes(new Uint8Array(bytes), {
        uri: path.basename(file),
        maxIssues: 200,
        externalResourceFunction: (uri) =>
            new Promise((resolve, reject) => {
                const where = path.resolve(path.dirname(file), decodeURIComponent(uri));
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
