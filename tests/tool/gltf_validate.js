// Validates glTF files with the Khronos validator and prints, per file, its
// error and warning counts (and the messages of any). Exit status 1 when a
// file has an error or a warning.
//   node gltf_validate.js VALIDATOR_DIR FILE...
const path = require('path');
const fs = require('fs');
const validator = require(path.resolve(process.argv[2], 'node_modules', 'gltf-validator'));

(async () => {
    let bad = 0;
    for (const file of process.argv.slice(3)) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
            externalResourceFunction: (uri) =>
                Promise.resolve(new Uint8Array(fs.readFileSync(path.join(path.dirname(file), decodeURIComponent(uri))))),
        });
        const issues = report.issues;
        console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings`);
        for (const m of issues.messages)
            if (m.severity <= 1) console.log(`  ${m.code} ${m.pointer || ''} ${m.message}`);
        if (issues.numErrors || issues.numWarnings) bad++;
    }
    process.exit(bad ? 1 : 0);
})();
