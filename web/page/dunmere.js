// dunmere.js - runs the installer's start-up batch in js-dos, follows it from its console,
// and keeps the installed game in the browser for the next visit.
//
// js-dos.js is a classic script: its minified names are globals of the page, so everything
// here stays inside one function. The batch in installer.jsdos prints fixed lines (MARKS);
// the page reads them from the emulator's console output to tell the player where things
// stand: the installer's exit status, the folder the game went to (the batch prints the
// current directory the installer leaves), the offer to start the game.
//
// What is kept: after a complete installation, the emulator's changes to its file system
// (drive C: as the installer left it) in IndexedDB, with the game's folder. The next visit
// lays them over the bundle and adds D:\KEPT.BAT, which the batch calls instead of running
// the installer. window.DunmerePage is the one name this script adds, for anyone who
// automates the page: the emulator's command interface, the console so far, the exit
// status, how the installer ended when it did not install (the status, or "not loaded"),
// the game's folder, whether it came from storage and whether it has been kept.
(function () {
    "use strict";

    // The batch's own lines; mkinst writes them into the bundle's dosbox.conf.
    const MARKS = {
        ended: /INSTALL\.EXE ended with exit status (\d+)\./,
        place: /Dunmere is installed in\r?\n([A-Za-z]:\\[^\r\n]*)\r?\n/,
        offer: /Press any key to start Dunmere\./,
        started: /Starting Dunmere \.\.\./,
        gameEnded: /Dunmere has ended\./,
        none: /No DM\.EXE in the current directory/,
    };
    // The installer's first line on the console: without it, DOS never ran the program.
    const BANNER = /Dunmere Installation Program/;
    // What the page says when DOS could not load the installer: the batch reads that as
    // exit status 0, so the page sets no status at all.
    const NOT_LOADED = "not loaded";
    // What each exit status of INSTALL.EXE means to the player; 0 is told with its folder.
    const ENDINGS = {
        1: "The installer could not run: the PC has too little free memory for it. " +
           "Nothing was installed.",
        2: "The installation stopped with an error, so the game is not playable. The " +
           "installer's box said what went wrong; its last screen is shown.",
        3: "You left the installer. Nothing was installed.",
        4: "The installer did not run: it needs a PC with a 386 or later. Nothing was " +
           "installed.",
        5: "The installer did not run: it needs a colour VGA in 80 x 25 text mode. " +
           "Nothing was installed.",
        [NOT_LOADED]: "The PC could not start the installer: DOS has too little free " +
                      "memory to load it. Nothing was installed.",
    };
    const BUNDLE = "installer.jsdos";
    const KEPT_BATCH = "d/KEPT.BAT";
    const DATABASE = "dunmere";
    const STORE = "installed";
    // One kept game per site, should several share an origin.
    const SITE_KEY = location.origin + location.pathname.replace(/[^/]*$/, "");

    // GLFW key codes, what the emulator takes.
    const KEYS = { Esc: 256, Enter: 257, Backspace: 259, Down: 264, Up: 265 };
    const SHIFT = 340;
    // Characters of a US keyboard: those typed with Shift, and the key each is on.
    const SHIFTED = {
        "!": "1", "@": "2", "#": "3", "$": "4", "%": "5", "^": "6", "&": "7", "*": "8",
        "(": "9", ")": "0", "_": "-", "+": "=", "{": "[", "}": "]", "|": "\\", ":": ";",
        "\"": "'", "<": ",", ">": ".", "?": "/", "~": "`",
    };
    const PLAIN = " '`,-./;=[\\]0123456789";
    // Keys the page sends go out one at a time, as fingers would, so the emulator never
    // sees a whole path as one burst.
    const KEY_SPACING_MS = 40;

    const status = document.getElementById("status");
    const play = document.getElementById("play");
    const download = document.getElementById("download");
    const afresh = document.getElementById("afresh");
    const lastScreen = document.getElementById("last-screen");
    const page = { ci: null, console: "", exitStatus: null, ending: null, place: null,
                   kept: false, saved: false };
    window.DunmerePage = page;
    let screenBeforeKey = null;
    const pending = [];

    function say(text) {
        status.textContent = text;
    }

    function bytesOf(text) {
        return new TextEncoder().encode(text);
    }

    // ---- storage ---------------------------------------------------------------------

    function openStore() {
        return new Promise(function (resolve, reject) {
            const request = indexedDB.open(DATABASE, 1);
            request.onupgradeneeded = function () {
                request.result.createObjectStore(STORE);
            };
            request.onsuccess = function () {
                resolve(request.result);
            };
            request.onerror = function () {
                reject(request.error);
            };
        });
    }

    function inStore(mode, act) {
        return openStore().then(function (db) {
            return new Promise(function (resolve, reject) {
                const transaction = db.transaction(STORE, mode);
                const request = act(transaction.objectStore(STORE));
                transaction.oncomplete = function () {
                    db.close();
                    resolve(request.result);
                };
                transaction.onerror = transaction.onabort = function () {
                    db.close();
                    reject(transaction.error);
                };
            });
        });
    }

    function loadKept() {
        return inStore("readonly", function (store) {
            return store.get(SITE_KEY);
        });
    }

    // Drive C: as it is now, relative to the bundle, under the game's folder.
    async function keep() {
        const changes = await page.ci.persist(true);
        if (!changes) {
            return;
        }
        await inStore("readwrite", function (store) {
            return store.put({ place: page.place, changes: changes,
                               when: new Date().toISOString() }, SITE_KEY);
        });
        page.saved = true;
    }

    // Makes the game's folder current, for the batch of a later visit. % is the batch's
    // own character and must be doubled.
    function keptBatch(place) {
        const folder = place.slice(2) || "\\";
        return place.slice(0, 2) + "\r\ncd " + folder.replace(/%/g, "%%") + "\r\n";
    }

    // ---- keys ------------------------------------------------------------------------

    function codesOf(character) {
        if (/^[a-z]$/.test(character)) {
            return [character.toUpperCase().charCodeAt(0)];
        }
        if (/^[A-Z]$/.test(character)) {
            return [SHIFT, character.charCodeAt(0)];
        }
        if (SHIFTED[character]) {
            return [SHIFT, SHIFTED[character].charCodeAt(0)];
        }
        if (PLAIN.indexOf(character) >= 0) {
            return [character.charCodeAt(0)];
        }
        return null;
    }

    // The screen the player answers, for the error's picture once the installer has ended:
    // js-dos hands out its last frame at once, before the key reaches the emulator.
    function noteScreen() {
        if (!page.ci || page.exitStatus !== null) {
            return;
        }
        page.ci.screenshot().then(function (image) {
            screenBeforeKey = image;
        }, function () {});
    }

    function sendNext() {
        if (!page.ci || pending.length === 0) {
            return;
        }
        noteScreen();
        page.ci.simulateKeyPress.apply(page.ci, pending[0]);
        setTimeout(function () {
            pending.shift();
            sendNext();
        }, KEY_SPACING_MS);
    }

    function send(codes) {
        pending.push(codes);
        if (pending.length === 1) {
            sendNext();
        }
    }

    window.addEventListener("keydown", noteScreen, true);
    // Keys typed after a click on one of the page's buttons are for the DOS screen: a
    // button that kept the focus would take Enter and Space as another click.
    document.addEventListener("click", function (event) {
        const button = event.target.closest("button");
        if (button) {
            button.blur();
        }
    });

    function showTouchKeys() {
        const touch = document.getElementById("touch");
        touch.hidden = false;
        document.body.classList.add("touch");
        const typed = document.getElementById("typed");
        // Text left in the field goes before a key tapped after it, as it was typed first.
        function typeField() {
            const unknown = [];
            for (const character of typed.value) {
                const codes = codesOf(character);
                if (codes) {
                    send(codes);
                } else {
                    unknown.push(character);
                }
            }
            typed.value = "";
            if (unknown.length) {
                say("These characters have no key on the PC's keyboard: " + unknown.join(" "));
            }
        }
        document.getElementById("typing").addEventListener("submit", function (event) {
            event.preventDefault();
            typeField();
        });
        for (const button of touch.querySelectorAll("[data-key]")) {
            button.addEventListener("click", function () {
                typeField();
                send([KEYS[button.dataset.key]]);
            });
        }
    }

    // ---- what the batch says ---------------------------------------------------------

    function showLastScreen() {
        if (!screenBeforeKey) {
            return;
        }
        const canvas = lastScreen.querySelector("canvas");
        canvas.width = screenBeforeKey.width;
        canvas.height = screenBeforeKey.height;
        canvas.getContext("2d").putImageData(screenBeforeKey, 0, 0);
        lastScreen.hidden = false;
    }

    function ended(code) {
        page.exitStatus = code;
        if (code === 0 && BANNER.test(page.console)) {
            return; // told with the folder, on the batch's next lines
        }
        if (code === 0) {
            code = NOT_LOADED;
            page.exitStatus = null;
        }
        page.ending = code;
        say(ENDINGS[code] || "The installer ended with exit status " + code + ".");
        afresh.textContent = "Run the installer again";
        afresh.hidden = false;
        if (code === 2) {
            showLastScreen();
        }
    }

    function installedIn(place) {
        page.place = place;
        if (page.kept) {
            say("Dunmere is installed in " + place + ", kept in this browser from an earlier " +
                "visit.");
        } else {
            say("Dunmere is installed in " + place + ".");
            keep().catch(function (error) {
                say("Dunmere is installed in " + place + ". This browser would not keep it (" +
                    error + "): a reload starts afresh.");
            });
        }
        afresh.textContent = "Install again";
        afresh.hidden = false;
        download.hidden = false;
    }

    function seen(mark, flag) {
        if (page[flag]) {
            return null;
        }
        const found = page.console.match(mark);
        if (found) {
            page[flag] = true;
        }
        return found;
    }

    function onConsole(text) {
        page.console += text;
        const end = seen(MARKS.ended, "seenEnded");
        if (end) {
            ended(Number(end[1]));
        }
        const place = seen(MARKS.place, "seenPlace");
        if (place) {
            installedIn(place[1].toUpperCase());
        }
        if (seen(MARKS.offer, "seenOffer")) {
            play.hidden = false;
            say(status.textContent + " Press any key in the DOS screen, or the button, to " +
                "start it.");
        }
        if (seen(MARKS.started, "seenStarted")) {
            play.hidden = true;
            say("Dunmere runs, started from " + page.place + ".");
        }
        if (seen(MARKS.none, "seenNone") && page.exitStatus === 0) {
            say("The installer ended, but left no DM.EXE in the current directory to start.");
        }
        if (seen(MARKS.gameEnded, "seenGameEnded")) {
            say("Dunmere has ended; it stays installed in " + page.place + ".");
            keep().catch(function () {});
        }
    }

    // The word for a run under way. The emulator's events come in no fixed order with the
    // batch's lines (the PC said ready late, or again), so once those lines have told how
    // the installer ended, that stands.
    function greet() {
        if (page.seenEnded) {
            return;
        }
        say(touchScreen ? "The installer runs: tap its keys here, or type in the field."
                        : "The installer runs: use the arrow keys, Enter and Esc.");
    }

    // ---- the zip of the installed folder ---------------------------------------------

    const CRC_TABLE = (function () {
        const table = new Uint32Array(256);
        for (let n = 0; n < 256; n++) {
            let c = n;
            for (let k = 0; k < 8; k++) {
                c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
            }
            table[n] = c >>> 0;
        }
        return table;
    })();

    function crc32(bytes) {
        let c = 0xFFFFFFFF;
        for (let i = 0; i < bytes.length; i++) {
            c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
        }
        return (c ^ 0xFFFFFFFF) >>> 0;
    }

    // Stored entries only: the game's files are small and mostly packed already. Names
    // are ASCII, as DOS made them; times are now, as DOSBox keeps no file times here.
    function zipOf(files) {
        const now = new Date();
        const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
        const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) |
                     now.getDate();
        // A file's local header and its central directory entry share the run of fields
        // from the version needed to extract up to the name's length; at is where it starts.
        function describe(view, at, file, name, crc) {
            view.setUint16(at, 10, true);
            view.setUint16(at + 6, time, true);
            view.setUint16(at + 8, date, true);
            view.setUint32(at + 10, crc, true);
            view.setUint32(at + 14, file.data.length, true);
            view.setUint32(at + 18, file.data.length, true);
            view.setUint16(at + 22, name.length, true);
        }
        const parts = [];
        const central = [];
        let offset = 0;
        for (const file of files) {
            const name = bytesOf(file.name);
            const crc = crc32(file.data);
            const head = new DataView(new ArrayBuffer(30));
            head.setUint32(0, 0x04034B50, true);
            describe(head, 4, file, name, crc);
            parts.push(new Uint8Array(head.buffer), name, file.data);
            const entry = new DataView(new ArrayBuffer(46));
            entry.setUint32(0, 0x02014B50, true);
            entry.setUint16(4, 20, true);
            describe(entry, 6, file, name, crc);
            entry.setUint32(38, file.name.endsWith("/") ? 0x10 : 0, true);
            entry.setUint32(42, offset, true);
            central.push(new Uint8Array(entry.buffer), name);
            offset += 30 + name.length + file.data.length;
        }
        let size = 0;
        for (const part of central) {
            size += part.length;
        }
        const end = new DataView(new ArrayBuffer(22));
        end.setUint32(0, 0x06054B50, true);
        end.setUint16(8, files.length, true);
        end.setUint16(10, files.length, true);
        end.setUint32(12, size, true);
        end.setUint32(16, offset, true);
        return new Blob(parts.concat(central, [new Uint8Array(end.buffer)]),
                        { type: "application/zip" });
    }

    // A DOS path's levels in the emulator's file system (drive C: is its folder c).
    function levelsOf(place) {
        return [place[0].toLowerCase()].concat(place.slice(3).split("\\").filter(Boolean));
    }

    // The game's folder in the emulator's file system.
    function findFolder(tree, levels) {
        let node = tree;
        for (const level of levels) {
            node = (node.nodes || []).find(function (child) {
                return child.nodes && child.name.toUpperCase() === level.toUpperCase();
            });
            if (!node) {
                return null;
            }
        }
        return node;
    }

    async function downloadGame() {
        const levels = levelsOf(page.place);
        const tree = await page.ci.fsTree();
        const folder = findFolder(tree, levels);
        if (!folder) {
            say("The folder " + page.place + " is not on the PC's disk any more.");
            return;
        }
        const top = levels.length > 1 ? levels[levels.length - 1] : "C";
        const files = [];
        async function walk(node, inside, name) {
            files.push({ name: name + "/", data: new Uint8Array(0) });
            for (const child of node.nodes) {
                if (child.nodes) {
                    await walk(child, inside + "/" + child.name, name + "/" + child.name);
                } else {
                    files.push({ name: name + "/" + child.name,
                                 data: await page.ci.fsReadFile(inside + "/" + child.name) });
                }
            }
        }
        await walk(folder, levels.join("/"), top);
        const link = document.createElement("a");
        link.href = URL.createObjectURL(zipOf(files));
        link.download = top + ".zip";
        document.body.appendChild(link);
        link.click();
        link.remove();
    }

    // ---- start-up --------------------------------------------------------------------

    play.addEventListener("click", function () {
        send([KEYS.Enter]);
    });
    download.addEventListener("click", function () {
        downloadGame().catch(function (error) {
            say("The game could not be packed: " + error);
        });
    });
    afresh.addEventListener("click", function () {
        afresh.disabled = true;
        inStore("readwrite", function (store) {
            return store.delete(SITE_KEY);
        }).catch(function () {}).then(function () {
            location.reload();
        });
    });
    document.getElementById("last-screen-close").addEventListener("click", function () {
        lastScreen.hidden = true;
    });

    // js-dos keeps a bundle it fetched under its URL and never asks again: a URL that
    // names the site's current bundle makes a new installer reach players who had the old.
    async function bundleUrl() {
        try {
            const answer = await fetch(BUNDLE, { method: "HEAD", cache: "no-cache" });
            const version = answer.headers.get("ETag") || answer.headers.get("Last-Modified");
            if (answer.ok && version) {
                return BUNDLE + "?v=" + encodeURIComponent(version);
            }
        } catch (error) {
            // the GET that js-dos makes says what is wrong
        }
        return BUNDLE;
    }

    const touchScreen = window.matchMedia("(any-pointer: coarse)").matches ||
                        navigator.maxTouchPoints > 0;
    // The same test as the style sheet's for a phone held upright.
    const upright = window.matchMedia("(orientation: portrait) and (max-width: 700px)");

    function aspect() {
        return touchScreen && upright.matches ? "Fit" : "AsIs";
    }

    async function start() {
        let kept = null;
        try {
            kept = (await loadKept()) || null;
        } catch (error) {
            say("This browser keeps nothing for this page (" + error + "): a reload starts " +
                "afresh.");
        }
        page.kept = kept !== null;
        if (kept) {
            say("Dunmere is installed in " + kept.place + ", kept in this browser: starting " +
                "the PC ...");
            afresh.hidden = false;
        }
        if (touchScreen) {
            showTouchKeys();
        }
        const player = Dos(document.getElementById("dos"), {
            url: await bundleUrl(),
            // Everything comes from this page's own folder: js-dos would fetch its
            // emulators from a CDN otherwise.
            pathPrefix: "js-dos/emulators/",
            backend: "dosbox",
            backendLocked: true,
            autoStart: true,
            autoSave: false,
            kiosk: true,
            // A phone held upright is narrow: the screen takes its whole width and is
            // drawn taller, so its rows stay readable.
            renderAspect: aspect(),
            initFs: kept ? [{ path: KEPT_BATCH, contents: bytesOf(keptBatch(kept.place)) }]
                         : undefined,
            // The page keeps C: itself (keep), and hands it back here.
            fsChanges: {
                pull: async function () {
                    return kept ? kept.changes : null;
                },
                push: async function () {},
                delete: async function () {},
            },
            onEvent: function (event, ci) {
                if (event !== "ci-ready") {
                    return;
                }
                if (!kept) {
                    greet();
                }
                // Before the PC is ready, the batch may have written already: its lines come
                // at once, on the first subscription. The same PC told again is not read twice.
                if (ci !== page.ci) {
                    page.ci = ci;
                    ci.events().onStdout(onConsole);
                }
                sendNext();
            },
        });
        upright.addEventListener("change", function () {
            player.setRenderAspect(aspect());
        });
    }

    start();
})();
