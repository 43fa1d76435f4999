#!/usr/bin/env python3
"""What DOSBox charges for each kind of work the installer does, at a fixed cycle setting.

COSTS.EXE (tests/dosbox/costs/) does N of one thing per trial (a loop, key polls with
int 16h, DOS calls, REP MOVSB and MOVSD, words to video memory and to the data segment, a
port read, file reads and writes of several sizes on a FAT16 image and on a mounted folder)
and writes down the BIOS ticks each took: the emulated time, which at a fixed setting counts
cycles exactly, whatever the host's load. Per trial this prints the cycles an iteration
took against the instructions it executes (an INT counted as one, the service behind it as
nothing), the difference ("extra": what DOSBox charges beyond one cycle an instruction),
and the wall-clock seconds beside the emulated ones: where the host's own work cannot keep
up with the cycle setting, the wall clock runs ahead of the emulated one.

Usage: dosbox_costs.py --helpers DIR [--cycles 3000] [--core auto]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "dosbox"))
import dosbox_harness as harness  # noqa: E402

TICK_MS = 65536 * 1000.0 / 1193182  # the PIT's 18.2 Hz tick
CYLINDERS = 200

# The instructions of an iteration of each trial's loop (tests/dosbox/costs/costs.cpp), REP
# string instructions counted once per repetition, as DOSBox and the DOS machine count them;
# an INT counts as one, the service behind it as nothing.
INSTRUCTIONS = {
    "loop": 2, "nop8": 10, "int16-poll": 4, "int21-version": 6,
    "movsb-8k": 7 + 8192, "movsd-2k": 7 + 2048, "video-word": 3, "data-word": 3,
    "port-in": 3, "seek": 11, "write-512": 16, "write-16k": 16, "read-512": 16,
    "read-16k": 16, "append-16k": 11, "stream-16k": 11, "append-512": 11, "stream-512": 11,
    "append-4k": 11, "stream-2k": 11, "d-append-4k": 11, "d-stream-2k": 11, "d-append-16k": 11,
    "d-stream-16k": 11, "d-stream-1k": 11, "append-6k": 11,
}
TRIALS = len(INSTRUCTIONS)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--helpers", required=True)
    parser.add_argument("--cycles", type=int, default=3000)
    parser.add_argument("--core", default="auto")
    parser.add_argument("--timeout", type=float, default=600.0)
    args = parser.parse_args()
    harness.require_tools({"dosbox": "dosbox"})
    with tempfile.TemporaryDirectory(prefix="dosbox-costs-") as work:
        folder = os.path.join(work, "d")
        os.mkdir(folder)
        subprocess.run(["cp", os.path.join(args.helpers, "COSTS.EXE"), folder], check=True)
        image = os.path.join(work, "c.img")
        harness.make_fat16_image(image, CYLINDERS)
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as out:
            out.write("\n".join([
                "[cpu]", "core=%s" % args.core, "cycles=%d" % args.cycles,
                "[mixer]", "nosound=true", "[speaker]", "pcspeaker=false",
                "[autoexec]", "@echo off",
                harness.ImageDrive("C", image, CYLINDERS).mount_line(),
                harness.FolderDrive("D", folder, 100).mount_line(),
                "d:", "COSTS.EXE > OUT.TXT", "exit"]) + "\n")
        env = dict(os.environ, HOME=work, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        started = time.monotonic()
        dosbox = subprocess.Popen(["dosbox", "-conf", conf, "-noconsole"], env=env, cwd=work,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seen = []
        try:
            while len(seen) < TRIALS:
                name = os.path.join(folder, "R%02d.TXT" % len(seen))
                if harness.read_result(name, b"\n") is not None:
                    seen.append((time.monotonic(), name))
                    continue
                if dosbox.poll() is not None or time.monotonic() - started > args.timeout:
                    print("dosbox_costs: COSTS.EXE stopped after %d trials" % len(seen),
                          file=sys.stderr)
                    break
                time.sleep(0.005)  # a look at the folder; the figures come from the files
        finally:
            dosbox.kill()
            dosbox.wait()
        print("cycles=%d core=%s; load average %s" % (
            args.cycles, args.core, " ".join("%.1f" % x for x in os.getloadavg())))
        print("%-14s %9s %6s %12s %8s %10s %8s %8s" % (
            "trial", "count", "ticks", "cycles/iter", "instr", "extra", "emul s", "wall s"))
        previous = None
        for when, name in seen:
            with open(name) as result:
                trial, count, ticks, length = result.read().split()
            count, ticks = int(count), int(ticks)
            emulated = ticks * TICK_MS / 1000.0
            per = emulated * 1000.0 * args.cycles / count
            instructions = INSTRUCTIONS[trial]
            wall = "%8.2f" % (when - previous) if previous is not None else "%8s" % "-"
            print("%-14s %9d %6d %12.2f %8d %10.2f %8.2f %s %10s" % (
                trial, count, ticks, per, instructions, per - instructions, emulated, wall,
                length if length != "0" else ""))
            previous = when
    return 0 if len(seen) == TRIALS else 1


if __name__ == "__main__":
    sys.exit(main())
