// driver.js - one DOS PC in WebAssembly for the Python harness, driven over stdin/stdout.
//
// Each line on stdin is a JSON request; the answer is a line on stdout, in order, "@@ " and
// then {"ok": true, ...} or {"ok": false, "error": "..."}. Other lines on stdout are the
// emulator's chatter (its logging goes to standard error, but not every line asks first). The PC is either the `emulators`
// package in this Node process ("start": DOSBox or DOSBox-X, no browser) or the page of a
// site in headless Chromium driven by playwright-core ("page"). Both answer the same
// requests:
//   shot {path}           the frame as RGB bytes in path; answers width and height. A frame
//                         of 9-pixel characters (720 wide) loses every ninth pixel column,
//                         so its cells compare with 8-pixel glyphs
//   key {key}             presses and releases a key token of hostrun's key scripts
//   tree                  the emulator's file system: {name, size, nodes}
//   pull {root, dest}     copies the folder root of the emulator's file system to dest
//   console               what DOS wrote to its console so far
//   requests              (page) every URL the page asked for
//   click/tap {selector}  (page) a click with the mouse, a tap of a finger
//   fill {selector, text} (page) the text of a field, as the phone's keyboard types it
//   text {selector}       (page) an element's text and whether it shows
//   layout                (page) the window's size, the page's, every element's box of a
//                         few that the tests look at, and the element with the focus
//   reload {selector}     (page) loads the page again, or clicks selector, which does;
//                         waits for the emulator as at start
//   download {selector, path}  (page) clicks and saves the download it brings in path
//   canvas {selector, path}    (page) a canvas's pixels as RGB bytes in path
//   picture {path}        (page) a PNG of the window, as the player sees it
//   viewport {width, height}  (page) the window's new size, as a phone turned sideways
//   quit                  ends everything; the process exits
// Nothing here waits for a screen: the harness polls with "shot".
"use strict";

const fs = require("fs");
const path = require("path");
const readline = require("readline");

// The emulators log through console; keep that off the answers.
for (const name of ["log", "info", "warn", "error", "debug"]) {
    console[name] = (...args) => process.stderr.write(args.join(" ") + "\n");
}

const MODULES = path.join(__dirname, "..", "..", "web", "node_modules");

// GLFW key codes, which the emulators take, and the names playwright gives the same keys.
const KEYS = {
    Esc: [256, "Escape"], Enter: [257, "Enter"], Tab: [258, "Tab"], Backspace: [259, "Backspace"],
    Right: [262, "ArrowRight"], Left: [263, "ArrowLeft"], Down: [264, "ArrowDown"],
    Up: [265, "ArrowUp"], Space: [32, " "], " ": [32, " "], "\\": [92, "Backslash"],
    ".": [46, "Period"], "-": [45, "Minus"], "/": [47, "Slash"], ":": [[340, 59], "Shift+Semicolon"],
    "_": [[340, 45], "Shift+Minus"],
};
const CELL9_WIDTH = 720;
// What screenshot() throws until the emulator has drawn its first frame: no frame yet is an
// answer of size 0, like a frame of the wrong size.
const NO_FRAME = /No frame received/;

function keyOf(token) {
    if (KEYS[token]) {
        return KEYS[token];
    }
    if (/^[A-Za-z]$/.test(token)) {
        return [token.toUpperCase().charCodeAt(0), "Key" + token.toUpperCase()];
    }
    if (/^[0-9]$/.test(token)) {
        return [token.charCodeAt(0), "Digit" + token];
    }
    throw new Error("no key for the token " + JSON.stringify(token));
}

function rgbOf(rgba, width, height) {
    const keepNinth = width !== CELL9_WIDTH;
    const outWidth = keepNinth ? width : width / 9 * 8;
    const out = Buffer.alloc(outWidth * height * 3);
    let o = 0;
    for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
            if (!keepNinth && x % 9 === 8) {
                continue;
            }
            const i = (y * width + x) * 4;
            out[o++] = rgba[i];
            out[o++] = rgba[i + 1];
            out[o++] = rgba[i + 2];
        }
    }
    return { rgb: out, width: outWidth, height };
}

function walk(node, prefix, visit) {
    for (const child of node.nodes || []) {
        const name = prefix ? prefix + "/" + child.name : child.name;
        visit(name, child);
        if (child.nodes) {
            walk(child, name, visit);
        }
    }
}

async function pull(readFile, tree, root, dest) {
    let files = 0;
    fs.mkdirSync(dest, { recursive: true });
    const tasks = [];
    walk(tree, "", (name, node) => {
        if (name !== root && !name.startsWith(root + "/")) {
            return;
        }
        const target = path.join(dest, name.slice(root.length));
        if (node.nodes) {
            fs.mkdirSync(target, { recursive: true });
        } else {
            tasks.push([name, target]);
        }
    });
    for (const [name, target] of tasks) {
        fs.writeFileSync(target, Buffer.from(await readFile(name)));
        files++;
    }
    return files;
}

// ---- the emulators package in Node -----------------------------------------------------

class NodeMachine {
    async start(request) {
        require(path.join(MODULES, "emulators"));
        const emulators = globalThis.emulators;
        emulators.pathPrefix = path.join(MODULES, "emulators", "dist") + "/";
        // screenshot() builds an ImageData, which Node does not have.
        globalThis.ImageData = globalThis.ImageData || class {
            constructor(data, width, height) {
                this.data = data;
                this.width = width;
                this.height = height;
            }
        };
        const init = [];
        if (request.bundle) {
            init.push(new Uint8Array(fs.readFileSync(request.bundle)));
        }
        for (const file of request.files || []) {
            init.push({ path: file.path, contents: new Uint8Array(fs.readFileSync(file.host)) });
        }
        if (request.conf) {
            init.push({ dosboxConf: request.conf, jsdosConf: { version: "8" } });
        }
        const backends = { dosbox: "dosboxNode", dosboxX: "dosboxXNode" };
        if (!backends[request.backend]) {
            throw new Error("no backend " + request.backend);
        }
        this.console = "";
        this.messages = [];
        this.ci = await emulators[backends[request.backend]](init);
        this.ci.events().onStdout((text) => { this.console += text; });
        this.ci.events().onMessage((type, ...args) => {
            if (type !== "log") {
                this.messages.push(type + " " + args.join(" "));
            }
        });
        return {};
    }

    async shot(request) {
        let image;
        try {
            image = await this.ci.screenshot();
        } catch (error) {
            if (NO_FRAME.test(String(error && error.message))) {
                return { width: 0, height: 0 };
            }
            throw error;
        }
        return writeShot(request.path, image.data, image.width, image.height);
    }

    async key(request) {
        const codes = [].concat(keyOf(request.key)[0]);
        this.ci.simulateKeyPress(...codes);
        return {};
    }

    async tree() {
        return { tree: await this.ci.fsTree() };
    }

    async pull(request) {
        const tree = await this.ci.fsTree();
        return { files: await pull((name) => this.ci.fsReadFile(name), tree, request.root, request.dest) };
    }

    async quit() {
        if (this.ci) {
            await this.ci.exit();
        }
        return {};
    }
}

function writeShot(file, rgba, width, height) {
    const shot = rgbOf(rgba, width, height);
    fs.writeFileSync(file, shot.rgb);
    return { width: shot.width, height: shot.height, frameWidth: width };
}

// ---- the page in Chromium --------------------------------------------------------------

class PageMachine {
    async start(request) {
        const { chromium } = require(path.join(MODULES, "playwright-core"));
        const args = request.noSandbox ? ["--no-sandbox"] : [];
        this.browser = await chromium.launch({ executablePath: request.chromium, args });
        // A phone: its size, touch and a mobile viewport, as Chromium's device emulation has
        // them; otherwise a PC's screen.
        const context = await this.browser.newContext(request.phone ? {
            viewport: request.viewport, hasTouch: true, isMobile: true, deviceScaleFactor: 3,
        } : { viewport: request.viewport || { width: 1280, height: 800 } });
        // Whatever the page, its workers or a service worker ask of another origin is noted
        // and refused, so the page never reaches out, whatever it tries.
        const origin = new URL(request.url).origin;
        this.refused = [];
        await context.route("**/*", (route) => {
            const url = route.request().url();
            if (url.startsWith(origin + "/")) {
                return route.continue();
            }
            this.refused.push(url);
            return route.abort();
        });
        this.page = await context.newPage();
        this.requests = [];
        this.errors = [];
        this.page.on("request", (r) => this.requests.push(r.url()));
        this.page.on("pageerror", (e) => this.errors.push(e.message));
        const started = Date.now();
        await this.page.goto(request.url);
        await this.ready();
        return { seconds: (Date.now() - started) / 1000 };
    }

    async ready() {
        await this.page.waitForFunction(() => window.DunmerePage && window.DunmerePage.ci, null,
                                        { timeout: 60000 });
    }

    // With a selector, the page's own control that reloads it.
    async reload(request) {
        if (request.selector) {
            await Promise.all([this.page.waitForEvent("load"), this.page.click(request.selector)]);
        } else {
            await this.page.reload();
        }
        await this.ready();
        return {};
    }

    async shot(request) {
        const frame = await this.page.evaluate(async () => {
            let image;
            try {
                image = await window.DunmerePage.ci.screenshot();
            } catch (error) {
                return { data: "", width: 0, height: 0, error: String(error && error.message) };
            }
            let text = "";
            const bytes = image.data;
            for (let i = 0; i < bytes.length; i += 0x8000) {
                text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
            }
            return { data: btoa(text), width: image.width, height: image.height };
        });
        if (frame.error !== undefined) {
            if (NO_FRAME.test(frame.error)) {
                return { width: 0, height: 0 };
            }
            throw new Error(frame.error);
        }
        return writeShot(request.path, Buffer.from(frame.data, "base64"), frame.width, frame.height);
    }

    async key(request) {
        await this.page.keyboard.press(keyOf(request.key)[1]);
        return {};
    }

    async click(request) {
        await this.page.click(request.selector);
        return {};
    }

    async viewport(request) {
        await this.page.setViewportSize({ width: request.width, height: request.height });
        return {};
    }

    async picture(request) {
        await this.page.screenshot({ path: request.path });
        return {};
    }

    async tap(request) {
        await this.page.tap(request.selector);
        return {};
    }

    async fill(request) {
        await this.page.fill(request.selector, request.text);
        return {};
    }

    async layout() {
        return await this.page.evaluate(() => {
            const boxes = {};
            for (const selector of ["header", "main", "#dos", "#dos canvas", "footer", "#touch",
                                    "#play"]) {
                const element = document.querySelector(selector);
                if (element) {
                    const box = element.getBoundingClientRect();
                    boxes[selector] = { left: box.left, top: box.top, width: box.width,
                                        height: box.height };
                }
            }
            const root = document.documentElement;
            const focused = document.activeElement;
            return { window: { width: innerWidth, height: innerHeight },
                     page: { width: root.scrollWidth, height: root.scrollHeight }, boxes,
                     focus: focused ? focused.id || focused.tagName : null };
        });
    }

    async download(request) {
        const [download] = await Promise.all([this.page.waitForEvent("download"),
                                              this.page.click(request.selector)]);
        await download.saveAs(request.path);
        return { name: download.suggestedFilename() };
    }

    async canvas(request) {
        const frame = await this.page.evaluate((selector) => {
            const canvas = document.querySelector(selector);
            const image = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
            let text = "";
            const bytes = image.data;
            for (let i = 0; i < bytes.length; i += 0x8000) {
                text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
            }
            return { data: btoa(text), width: image.width, height: image.height };
        }, request.selector);
        return writeShot(request.path, Buffer.from(frame.data, "base64"), frame.width, frame.height);
    }

    async text(request) {
        return { text: await this.page.textContent(request.selector),
                 visible: await this.page.isVisible(request.selector) };
    }

    async tree() {
        return { tree: await this.page.evaluate(() => window.DunmerePage.ci.fsTree()) };
    }

    async pull(request) {
        const tree = (await this.tree()).tree;
        const read = async (name) => {
            const data = await this.page.evaluate(async (file) => {
                const bytes = await window.DunmerePage.ci.fsReadFile(file);
                let text = "";
                for (let i = 0; i < bytes.length; i += 0x8000) {
                    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
                }
                return btoa(text);
            }, name);
            return Buffer.from(data, "base64");
        };
        return { files: await pull(read, tree, request.root, request.dest) };
    }

    async pageState() {
        const state = await this.page.evaluate(() => ({
            console: window.DunmerePage.console, exitStatus: window.DunmerePage.exitStatus,
            ending: window.DunmerePage.ending, place: window.DunmerePage.place,
            kept: window.DunmerePage.kept,
            saved: window.DunmerePage.saved }));
        return Object.assign(state, { requests: this.requests, errors: this.errors,
                                      refused: this.refused });
    }

    async quit() {
        if (this.browser) {
            await this.browser.close();
        }
        return {};
    }
}

// ---- the request loop ------------------------------------------------------------------

// An emulator that dies takes the process with it; say why in one line, not with the
// minified source that Node would print.
process.on("uncaughtException", (error) => {
    process.stderr.write("driver: uncaught " + String(error && error.stack || error).slice(0, 2000) + "\n");
    process.exit(70);
});
process.on("unhandledRejection", (error) => {
    process.stderr.write("driver: unhandled " + String(error && error.stack || error).slice(0, 2000) + "\n");
    process.exit(70);
});

async function main() {
    let machine = null;
    const lines = readline.createInterface({ input: process.stdin });
    for await (const line of lines) {
        let answer;
        try {
            const request = JSON.parse(line);
            if (request.op === "start" || request.op === "page") {
                machine = request.op === "start" ? new NodeMachine() : new PageMachine();
                answer = await machine.start(request);
            } else if (request.op === "console") {
                answer = machine.pageState ? await machine.pageState()
                                           : { console: machine.console, messages: machine.messages };
            } else if (!machine || typeof machine[request.op] !== "function") {
                throw new Error("no such request here: " + request.op);
            } else {
                answer = await machine[request.op](request);
            }
            answer.ok = true;
        } catch (error) {
            answer = { ok: false, error: String(error && error.stack || error) };
        }
        process.stdout.write("@@ " + JSON.stringify(answer) + "\n");
        if (JSON.parse(line).op === "quit") {
            break;
        }
    }
    process.exit(0);
}

main();
