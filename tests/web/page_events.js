// page_events.js - the page's words for the emulator's events in every order they can come.
//
// js-dos tells the page "ci-ready" from a timer, while the PC runs in a worker of its own: the
// batch may have written all its lines before the page hears of the PC, some of them, or
// none; js-dos may tell the PC ready again. The page, in headless Chromium, gets a stand-in
// for js-dos.js that hands its options to this script, which plays each order of events with
// a stand-in PC that keeps what was written before its first listener, as the emulators
// package does. Whatever the order, the page must end up saying what the batch told.
//
// Usage: node tests/web/page_events.js --assets DIR --chromium PROGRAM
// (DIR: the page as the build lays it out, build/web/assets; PROGRAM: a path or a name on
// PATH). Exit status 0 when every
// order ends in the right words, 1 otherwise, each failure on standard error.
"use strict";

const fs = require("fs");
const path = require("path");

const MODULES = path.join(__dirname, "..", "..", "web", "node_modules");
const ORIGIN = "http://dunmere.test";

const GREETING = "The installer runs: use the arrow keys, Enter and Esc.";
const NOT_LOADED = "The PC could not start the installer: DOS has too little free memory to " +
                   "load it. Nothing was installed.";
const LEFT = "You left the installer. Nothing was installed.";
const INSTALLED = "Dunmere is installed in C:\\DUNMERE.";

// What the batch writes when DOS could not load the installer, when the player left it, and
// after a complete installation.
const NOT_LOADED_RUN = "C:\\>INSTALL.EXE\r\nNot enough memory\r\n" +
                       "INSTALL.EXE ended with exit status 0.\r\n";
const LEFT_RUN = "Dunmere Installation Program\r\nINSTALL.EXE ended with exit status 3.\r\n";
const INSTALLED_RUN = "Dunmere Installation Program\r\nINSTALL.EXE ended with exit status 0.\r\n" +
                      "Dunmere is installed in\r\nC:\\DUNMERE\r\n";

// Steps: ["out", text] the PC writes; ["ready"] js-dos tells the PC ready; ["ready", "new"]
// tells it of a PC started afresh, which runs the batch again.
const ORDERS = [
    { name: "nothing written yet", steps: [["ready"]], words: GREETING },
    { name: "not loaded, written before ready", steps: [["out", NOT_LOADED_RUN], ["ready"]],
      words: NOT_LOADED },
    { name: "not loaded, written after ready", steps: [["ready"], ["out", NOT_LOADED_RUN]],
      words: NOT_LOADED },
    { name: "not loaded, a line split across ready",
      steps: [["out", NOT_LOADED_RUN.slice(0, 40)], ["ready"], ["out", NOT_LOADED_RUN.slice(40)]],
      words: NOT_LOADED },
    { name: "not loaded, ready told twice",
      steps: [["out", NOT_LOADED_RUN], ["ready"], ["ready"]], words: NOT_LOADED },
    { name: "not loaded, written between two readies",
      steps: [["ready"], ["out", NOT_LOADED_RUN], ["ready"]], words: NOT_LOADED },
    { name: "not loaded, the PC started afresh",
      steps: [["out", NOT_LOADED_RUN], ["ready"], ["ready", "new"], ["out", NOT_LOADED_RUN]],
      words: NOT_LOADED },
    { name: "left, ready told twice", steps: [["out", LEFT_RUN], ["ready"], ["ready"]],
      words: LEFT },
    { name: "installed, ready told twice",
      steps: [["ready"], ["out", INSTALLED_RUN], ["ready"]], words: INSTALLED },
];

// js-dos's stand-in: Dos() hands its options to the script.
const FAKE_JSDOS = "window.Dos = function (element, options) {\n" +
                   "    window.dosOptions = options;\n" +
                   "    return { setRenderAspect: function () {} };\n" +
                   "};\n";

function option(args, name) {
    const at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.length) {
        throw new Error("missing " + name);
    }
    return args[at + 1];
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

async function servePage(context, assets) {
    await context.route("**/*", (route) => {
        const url = new URL(route.request().url());
        if (url.origin !== ORIGIN) {
            return route.abort();
        }
        const name = url.pathname === "/" ? "index.html" : url.pathname.slice(1);
        if (name === "js-dos/js-dos.js") {
            return route.fulfill({ contentType: TYPES[".js"], body: FAKE_JSDOS });
        }
        if (name === "js-dos/js-dos.css") {
            return route.fulfill({ contentType: TYPES[".css"], body: "" });
        }
        const file = path.join(assets, name);
        if (name.includes("..") || !fs.existsSync(file)) {
            return route.fulfill({ status: 404, body: "" });
        }
        return route.fulfill({ contentType: TYPES[path.extname(file)] || "text/plain",
                               body: fs.readFileSync(file) });
    });
}

// Runs in the page: plays the steps on stand-in PCs and answers what #status says.
function play(steps) {
    function machine() {
        const consumers = [];
        let delayed = [];
        return {
            write(text) {
                if (consumers.length === 0) {
                    delayed.push(text);
                }
                for (const consumer of consumers) {
                    consumer(text);
                }
            },
            ci: {
                events() {
                    return {
                        onStdout(consumer) {
                            consumers.push(consumer);
                            if (consumers.length === 1) {
                                const before = delayed;
                                delayed = [];
                                for (const text of before) {
                                    consumer(text);
                                }
                            }
                        },
                    };
                },
                screenshot() {
                    return Promise.reject(new Error("No frame received"));
                },
                simulateKeyPress() {},
                persist() {
                    return Promise.resolve(null);
                },
            },
        };
    }
    let pc = machine();
    for (const [what, how] of steps) {
        if (what === "out") {
            pc.write(how);
        } else {
            if (how === "new") {
                pc = machine();
            }
            window.dosOptions.onEvent("ci-ready", pc.ci);
        }
    }
    return document.getElementById("status").textContent;
}

// The program's path: a name without a slash is looked for on PATH.
function programPath(name) {
    if (name.includes("/")) {
        return name;
    }
    for (const folder of (process.env.PATH || "").split(path.delimiter)) {
        const candidate = path.join(folder, name);
        if (folder && fs.existsSync(candidate)) {
            return candidate;
        }
    }
    throw new Error(name + " is not on PATH; install the Debian package chromium");
}

async function main() {
    const args = process.argv.slice(2);
    const assets = option(args, "--assets");
    if (!fs.existsSync(path.join(assets, "dunmere.js"))) {
        throw new Error("no page in " + assets + " (npm ci --prefix web, then build)");
    }
    const { chromium } = require(path.join(MODULES, "playwright-core"));
    const browser = await chromium.launch({
        executablePath: programPath(option(args, "--chromium")),
        args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
    });
    let failed = 0;
    try {
        for (const order of ORDERS) {
            const context = await browser.newContext();
            try {
                await servePage(context, assets);
                const page = await context.newPage();
                const errors = [];
                page.on("pageerror", (error) => errors.push(error.message));
                await page.goto(ORIGIN + "/");
                await page.waitForFunction(() => window.dosOptions !== undefined);
                const said = await page.evaluate(play, order.steps);
                if (said !== order.words || errors.length) {
                    failed++;
                    process.stderr.write("FAIL " + order.name + ": the page says " +
                                         JSON.stringify(said) + ", expected " +
                                         JSON.stringify(order.words) +
                                         (errors.length ? "; errors: " + errors.join("; ") : "") +
                                         "\n");
                }
            } finally {
                await context.close();
            }
        }
    } finally {
        await browser.close();
    }
    console.log(failed ? "FAIL " + failed + " of " + ORDERS.length + " orders"
                       : "PASS every order of " + ORDERS.length);
    return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (error) => {
    process.stderr.write("FAIL " + (error && error.message || error) + "\n");
    process.exit(1);
});
