// dosbox_x_crash.js - shows that the DOSBox-X of the emulators package crashes when a DOS
// program that wrote to its standard output ends, with that output redirected to a file by
// the shell ("PROG > FILE"); no program of this project takes part.
//
// The programs are a few bytes of machine code made here: one that writes "x" CR LF to
// handle 1 and ends with int 21h 4Ch, and one that only ends. Neither opens, closes or
// duplicates a handle. Each variant below starts the emulator a number of times, each time
// with a batch that runs its program --runs times and then writes DONE.TXT, and counts the
// starts that crashed ("null function or function signature mismatch": a call through a
// null function pointer in DOS_CloseFile, called from DOS_Terminate) before DONE.TXT came.
// Each start runs in a child process of its own, as a crash takes the process with it.
// DOSBox (not X) of the same package runs the crashing variant beside it.
//
// Usage: node tests/web/dosbox_x_crash.js [--starts 15] [--runs 40]
// (needs web/node_modules: npm ci --prefix web). Not a test: it reports, and a crash is
// what it is there to show. It prints one line per variant, "crashed in K of N starts".
"use strict";

const path = require("path");
const { spawnSync } = require("child_process");

const MODULES = path.join(__dirname, "..", "..", "web", "node_modules");

// mov ah,40h; mov bx,1; mov cx,3; mov dx,0112h; int 21h; mov ax,4C00h; int 21h; "x" CR LF
const WRITES = [0xB4, 0x40, 0xBB, 0x01, 0x00, 0xB9, 0x03, 0x00, 0xBA, 0x12, 0x01, 0xCD, 0x21,
                0xB8, 0x00, 0x4C, 0xCD, 0x21, 0x78, 0x0D, 0x0A];
// mov ax,4C00h; int 21h
const ENDS = [0xB8, 0x00, 0x4C, 0xCD, 0x21];

const VARIANTS = [
    { name: "writes, output to a file", code: WRITES, tail: " > OUT.TXT", backend: "dosboxXNode" },
    { name: "ends at once, output to a file", code: ENDS, tail: " > OUT.TXT", backend: "dosboxXNode" },
    { name: "writes, output to NUL", code: WRITES, tail: " > NUL", backend: "dosboxXNode" },
    { name: "writes, output to the screen", code: WRITES, tail: "", backend: "dosboxXNode" },
    { name: "writes, output to a file, DOSBox", code: WRITES, tail: " > OUT.TXT", backend: "dosboxNode" },
];
const POLLS = 600; // looks for DONE.TXT, 100 ms apart: a start that takes a minute is stuck

function option(args, name, fallback) {
    const at = args.indexOf(name);
    return at < 0 ? fallback : Number(args[at + 1]);
}

// One start of the emulator, in this process: prints "done", "crash MESSAGE" or "stuck".
async function start(variant, runs) {
    for (const name of ["log", "info", "warn", "error", "debug"]) {
        console[name] = () => {};
    }
    const said = (text) => {
        process.stdout.write(text + "\n");
    };
    const crashed = (error) => {
        said("crash " + String(error && error.message).split("\n")[0]);
        process.exit(70);
    };
    process.on("uncaughtException", crashed);
    process.on("unhandledRejection", crashed);
    require(path.join(MODULES, "emulators"));
    const emulators = globalThis.emulators;
    emulators.pathPrefix = path.join(MODULES, "emulators", "dist") + "/";
    const lines = ["@echo off", "mount c c", "c:"];
    for (let i = 0; i < runs; i++) {
        lines.push("PROG.COM" + variant.tail);
    }
    lines.push("echo done > DONE.TXT");
    const conf = "[cpu]\ncycles=max\n[autoexec]\n" + lines.join("\n") + "\n";
    const ci = await emulators[variant.backend]([
        { path: "c/PROG.COM", contents: Uint8Array.from(variant.code) },
        { dosboxConf: conf, jsdosConf: { version: "8" } },
    ]);
    for (let poll = 0; poll < POLLS; poll++) {
        const tree = await ci.fsTree();
        const c = (tree.nodes || []).find((node) => node.name === "c");
        if (c && (c.nodes || []).some((node) => node.name.toUpperCase() === "DONE.TXT")) {
            said("done");
            process.exit(0);
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    said("stuck");
    process.exit(124);
}

function main() {
    const args = process.argv.slice(2);
    const runs = option(args, "--runs", 40);
    if (args.includes("--start")) {
        return start(VARIANTS[option(args, "--start", 0)], runs);
    }
    const starts = option(args, "--starts", 15);
    VARIANTS.forEach((variant, index) => {
        const ends = {};
        let message = "";
        for (let i = 0; i < starts; i++) {
            const child = spawnSync(process.execPath,
                                    [__filename, "--start", String(index), "--runs", String(runs)],
                                    { encoding: "utf8" });
            const last = child.stdout.trim().split("\n").pop() || "exit " + child.status;
            const word = last.split(" ")[0];
            ends[word] = (ends[word] || 0) + 1;
            if (word === "crash") {
                message = last.slice(6);
            }
        }
        process.stdout.write(variant.name + ": crashed in " + (ends.crash || 0) + " of " + starts +
                             " starts of " + runs + " runs" +
                             (ends.stuck ? ", " + ends.stuck + " stuck" : "") +
                             (message ? " (" + message + ")" : "") + "\n");
    });
}

main();
