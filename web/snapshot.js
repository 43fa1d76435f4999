// snapshot.js - a picture of the page once its installer shows: node web/snapshot.js URL PNG
//
// For a machine without a display: headless Chromium (the Debian package, found on PATH)
// through playwright-core, without its sandbox when run as root, which it refuses otherwise.
"use strict";

const { execFileSync } = require("child_process");
const { chromium } = require("playwright-core");

async function main() {
    const [url, png] = process.argv.slice(2);
    if (!url || !png) {
        throw new Error("usage: node web/snapshot.js URL PNG");
    }
    const executablePath = execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
    const args = process.getuid() === 0 ? ["--no-sandbox"] : [];
    const browser = await chromium.launch({ executablePath, args });
    try {
        const page = await browser.newPage({ viewport: { width: 1024, height: 900 } });
        await page.goto(url);
        await page.waitForFunction(() => window.DunmerePage && window.DunmerePage.ci, null,
                                   { timeout: 60000 });
        await page.waitForTimeout(3000); // the installer's first screen
        await page.screenshot({ path: png });
    } finally {
        await browser.close();
    }
}

main().catch((error) => {
    console.error("snapshot: " + error.message);
    process.exit(1);
});
