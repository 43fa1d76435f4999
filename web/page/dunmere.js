// dunmere.js - runs the installer's start-up batch in js-dos and follows it from its console.
//
// js-dos.js is a classic script: its minified names are globals of the page, so everything
// here stays inside one function. The batch in installer.jsdos prints fixed lines (see
// MARKS); the page reads them from the emulator's console output to tell the player where
// things stand and to offer the game once it is installed. window.DunmerePage is the one
// name this script adds: the emulator's command interface once it runs, and the installer's
// exit status once it has ended, for anyone who automates the page.
(function () {
    "use strict";

    // The batch's own lines; mkinst writes them into the bundle's dosbox.conf.
    const MARKS = {
        ended: /INSTALL\.EXE ended with exit status (\d+)\./,
        offer: /Press any key to start Dunmere/,
        started: /Starting Dunmere from C:\\GAMES\\DM/,
    };
    const ENTER = 257; // GLFW key code, what the emulator takes

    const status = document.getElementById("status");
    const play = document.getElementById("play");
    const page = { ci: null, exitStatus: null, console: "" };
    window.DunmerePage = page;

    function say(text) {
        status.textContent = text;
    }

    function onConsole(text) {
        page.console += text;
        const ended = page.console.match(MARKS.ended);
        if (ended && page.exitStatus === null) {
            page.exitStatus = Number(ended[1]);
            say(page.exitStatus === 0 ? "The game is installed in C:\\GAMES\\DM."
                                      : "The installer ended with exit status " + ended[1] + ".");
        }
        if (MARKS.offer.test(text)) {
            play.hidden = false;
        }
        if (MARKS.started.test(text)) {
            play.hidden = true;
            say("Dunmere was started from C:\\GAMES\\DM.");
        }
    }

    play.addEventListener("click", function () {
        if (page.ci) {
            page.ci.simulateKeyPress(ENTER);
        }
    });

    Dos(document.getElementById("dos"), {
        url: "installer.jsdos",
        // Everything comes from this page's own folder: js-dos would fetch its emulators
        // from a CDN otherwise.
        pathPrefix: "js-dos/emulators/",
        backend: "dosbox",
        backendLocked: true,
        autoStart: true,
        autoSave: false,
        kiosk: true,
        onEvent: function (event, ci) {
            if (event !== "ci-ready") {
                return;
            }
            page.ci = ci;
            ci.events().onStdout(onConsole);
            say("The installer runs: click into the screen, then use the keys.");
        },
    });
})();
