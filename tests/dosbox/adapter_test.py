"""The real INSTALL.EXE in DOSBox on PCs without a colour VGA in 80 x 25 text mode: DOSBox's
own EGA, CGA and Hercules BIOSes, and its VGA switched to 50 rows (ROWS50.EXE, run first).
The installer must end at once with its console line and status 5, before it draws a
dialog or touches the attribute controller (which an EGA cannot read back).

One short DOSBox a case, without a window (SDL's dummy driver): the line is redirected
to a file on the mounted folder and the status written beside it.

Usage: adapter_test.py --install-exe FILE --helpers DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import dosbox_harness as harness

NEEDS_VGA = b"This installer needs a colour VGA in 80 x 25 text mode.\r\n"
STATUS_NEEDS_VGA = 5
# name, DOSBox's machine, the helper program that sets the screen up first (or None)
CASES = (("ega", "ega", None), ("cga", "cga", None), ("hercules", "hercules", None),
         ("vga-50-rows", "svga_s3", "ROWS50.EXE"))


def run_on(name, machine, helper, install_exe, helpers, work):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    shutil.copy(install_exe, os.path.join(folder, "INSTALL.EXE"))
    batch = ["@echo off"]
    if helper:
        shutil.copy(os.path.join(helpers, helper), os.path.join(folder, helper))
        batch.append(helper)
    batch += ["INSTALL.EXE > OUT.TXT"] + harness._errorlevel_lines(1, "C") + ["exit"]
    with open(os.path.join(folder, "RUN.BAT"), "w", newline="\r\n") as out:
        out.write("\n".join(batch) + "\n")
    conf = ["[dosbox]", "machine=%s" % machine, "[cpu]", "cycles=max", "[mixer]",
            "nosound=true", "[autoexec]", "mount c %s" % folder, "c:", "RUN.BAT"]
    conf_path = os.path.join(work, name + ".conf")
    with open(conf_path, "w") as out:
        out.write("\n".join(conf) + "\n")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
    dosbox = harness._spawn(["dosbox", "-conf", conf_path, "-noconsole"], env=env, cwd=work,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # The refusal takes a fraction of a second; an installer that went on to its
        # menus would wait for a key for ever.
        dosbox.wait(timeout=harness.START_TIMEOUT)
    except subprocess.TimeoutExpired:
        harness._stop(dosbox)
        raise harness.HarnessError("%s: DOSBox did not end: the installer went on" % name)
    with open(os.path.join(folder, "OUT.TXT"), "rb") as out:
        console = out.read()
    with open(os.path.join(folder, "RC1.TXT"), "rb") as rc:
        status = int(rc.read().strip())
    if console != NEEDS_VGA or status != STATUS_NEEDS_VGA:
        raise harness.HarnessError("%s: status %d, console %r; expected %d, %r" % (
            name, status, console, STATUS_NEEDS_VGA, NEEDS_VGA))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--install-exe", required=True)
    parser.add_argument("--helpers", required=True)
    args = parser.parse_args()
    harness.require_tools({"dosbox": "dosbox"})
    work = tempfile.mkdtemp(prefix="dosbox-adapters-")
    try:
        for name, machine, helper in CASES:
            run_on(name, machine, helper, args.install_exe, args.helpers, work)
    except harness.HarnessError as error:
        print("FAIL %s" % error)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok: %s refuse with status %d" % (", ".join(name for name, _, _ in CASES),
                                             STATUS_NEEDS_VGA))
    return 0


if __name__ == "__main__":
    sys.exit(main())
