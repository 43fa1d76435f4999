#!/usr/bin/env python3
"""Times a full installation of a mixed game of real files in DOSBox, imploded against the
same game all stored, at cycles=max and at a fixed 3,000 cycles (DOSBox's default for a
real-mode program, about 3 million instructions a second).

The game is built by corpus.py from this system's programs, libraries, text and
already-compressed files (about 30 MB by default) with the demo game's SETSOUND.EXE and
CONFIG.INI; mkinst
packs it twice: with its default settings, and with every file stored. Each installation
goes onto a FAT16 image in its own DOSBox session; what is timed runs from the ENTER on the
path field to the moment the completion box shows (screenshots, a few per second), through
the DOSBox harness of the tests, which also holds every screen against the host build's.
Wall-clock figures: run it on an otherwise idle machine. Beside each run, the same span in
DOSBox's own time: KEYSPAN.EXE (tests/dosbox/keyspan/), loaded in front of the installer,
takes the BIOS ticks from the read of that ENTER to the wait at the completion box, which at
a fixed cycle setting count cycles whatever the host's load; the wall clock running ahead
of it is time the host could not keep up, or the screenshots' delay.

With --runs N the two installations take turns N times at each setting (imploded, stored,
imploded, ...), so that a change in the machine's load falls on both alike; each run is
printed, then the medians.

Usage: dosbox_time.py --install-exe FILE --mkinst FILE --hostrun FILE --helpers DIR
                      --demo-game DIR [--mib 30] [--cycles max,3000] [--runs 1]
                      [--screenshots DIR]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "dosbox"))
import dosbox_harness as harness  # noqa: E402

SOUND_SUCCESS = 148
COMPLETE = "wait   Install Complete!  "
CYLINDERS = 200  # about 103 MB: the game and still 40,000,000 bytes free besides
PROGRAM_MIB = 200
GOAL = 1.3
GOAL_3000_SECONDS = 19.0
TICK_SECONDS = 65536 / 1193182.0  # a BIOS tick


def build_game(folder, mib, demo_game):
    kib_per_kind = mib * 1024 // 4
    subprocess.run([sys.executable, os.path.join(HERE, "corpus.py"), folder,
                    "--kib-per-kind", str(kib_per_kind)], check=True)
    for name in ("SETSOUND.EXE", "CONFIG.INI"):
        shutil.copy(os.path.join(demo_game, name), os.path.join(folder, name))


def game_bytes(folder):
    return sum(os.path.getsize(os.path.join(root, name))
               for root, _, files in os.walk(folder) for name in files)


def time_install(args, installer, cycles, work, name, run):
    label = "%s-%s-%d" % (name, cycles, run)
    image = os.path.join(work, "c-%s.img" % label)
    harness.make_fat16_image(image, CYLINDERS)
    program = os.path.join(work, "d-%s" % label)
    os.mkdir(program)
    shots = os.path.join(args.screenshots, label)
    os.makedirs(shots, exist_ok=True)
    steps = [("key Enter", "drive-list"), ("key Enter", "path-entry"),
             ("key Enter", "unpacking"), (COMPLETE, "complete"), ("key Enter", "closed")]
    with harness.Session(installer, args.hostrun, args.helpers, shots,
                         harness.FolderDrive("D", program, PROGRAM_MIB),
                         [harness.ImageDrive("C", image, CYLINDERS)], cycles=cycles,
                         before={1: "KEYSPAN.EXE D:\\SPAN.TXT"}) as session:
        result = session.run(steps, program_result=SOUND_SUCCESS, timeout=args.timeout)
    if result.status != 0:
        raise harness.HarnessError("%s at cycles=%s ended with status %d" % (
            name, cycles, result.status))
    with open(os.path.join(program, "SPAN.TXT")) as span:
        emulated = int(span.read()) * TICK_SECONDS
    os.remove(image)
    shutil.rmtree(program)
    return result.times[result.check_index("complete")] - result.pressed["unpacking"], emulated


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--install-exe", "--mkinst", "--hostrun", "--helpers", "--demo-game"):
        parser.add_argument(option, required=True)
    parser.add_argument("--mib", type=int, default=30)
    parser.add_argument("--cycles", default="max,3000")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=1800.0)
    parser.add_argument("--screenshots", default=None)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="dosbox-time-") as work:
        if args.screenshots is None:
            args.screenshots = os.path.join(work, "shots")
        game = os.path.join(work, "game")
        build_game(game, args.mib, args.demo_game)
        installers = {}
        for name, options in (("imploded", []), ("stored", ["--store", "*"])):
            installers[name] = os.path.join(work, name.upper() + ".EXE")
            subprocess.run([args.mkinst, "pack", game, "-o", installers[name], "--stub",
                            args.install_exe] + options, check=True, stdout=subprocess.DEVNULL)
        total = game_bytes(game)
        print("game: %d files, %d bytes; imploded installer %d bytes, stored %d bytes" % (
            sum(len(f) for _, _, f in os.walk(game)), total,
            os.path.getsize(installers["imploded"]), os.path.getsize(installers["stored"])))
        try:
            for cycles in args.cycles.split(","):
                runs = {name: [] for name in installers}
                emulated = {name: [] for name in installers}
                for run in range(args.runs):
                    for name, exe in installers.items():
                        wall, inside = time_install(args, exe, cycles, work, name, run)
                        runs[name].append(wall)
                        emulated[name].append(inside)
                    print("cycles=%-5s run %d: imploded %7.1f s, stored %7.1f s; in DOSBox's"
                          " own time %.2f s and %.2f s" % (
                              cycles, run + 1, runs["imploded"][-1], runs["stored"][-1],
                              emulated["imploded"][-1], emulated["stored"][-1]))
                    sys.stdout.flush()
                seconds = {name: statistics.median(times) for name, times in runs.items()}
                ratio = seconds["imploded"] / seconds["stored"]
                goal = ""
                if cycles == "max":
                    goal = " (goal: at most %.1fx)" % GOAL
                elif cycles == "3000":
                    goal = " (goal for --mib 8: imploded at most %.0f s)" % GOAL_3000_SECONDS
                of = " (medians of %d)" % args.runs if args.runs > 1 else ""
                print("cycles=%-5s imploded %7.1f s, stored %7.1f s: %.2fx%s%s" % (
                    cycles, seconds["imploded"], seconds["stored"], ratio, of, goal))
                sys.stdout.flush()
        except harness.HarnessError as error:
            print("dosbox_time: %s" % error, file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
