"""DOS PCs in WebAssembly for the tests: DOSBox and DOSBox-X of the `emulators` package in
Node, and the page of a site that mkinst web writes, in headless Chromium.

Both run in driver.js, a Node process this module talks to over pipes. EmulatorSession is
the DOSBox harness's Session (tests/dosbox/dosbox_harness.py) on such a PC: the same batch,
the same helper programs, the glyph atlas cut from the same ATLAS.EXE screenshot, and every
screen compared cell for cell with hostrun's. Its drives are folders of the emulator's own
file system, filled from host folders when it starts and copied back on request.

Callers may rely on:
- the driver process, its emulator and its browser end when the session or page ends,
  when the Python process gets SIGTERM, and (parent-death signal) when it is killed;
- every request to the driver has a time limit; a driver that does not answer in time, or
  answers with an error, raises HarnessError with what it said.
"""

import json
import os
import select
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dosbox"))

import dosbox_harness as harness  # noqa: E402

HarnessError = harness.HarnessError
REQUEST_TIMEOUT = 120.0
START_TIMEOUT = 120.0
NODE_PACKAGES = os.path.join(HERE, "..", "..", "web", "node_modules")

# An empty folder does not reach the emulator's file system; its drive could not be mounted.
PLACEHOLDER = "EMPTY.TMP"


def require_node_packages():
    for package in ("emulators", "js-dos", "playwright-core"):
        if not os.path.isdir(os.path.join(NODE_PACKAGES, package)):
            raise HarnessError("the npm packages are missing: run 'npm ci --prefix web' in "
                               "the source tree (it installs what web/package-lock.json pins)")
    if shutil.which("node") is None:
        raise HarnessError("node is missing; install the Debian packages: nodejs npm")


class Driver:
    """driver.js as a child process; ask() sends one request and returns its answer."""

    def __init__(self, work):
        require_node_packages()
        self.log_path = os.path.join(work, "driver.log")
        self.log = open(self.log_path, "wb")
        self.process = harness._spawn(["node", os.path.join(HERE, "driver.js")],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=self.log)
        self.pending = b""

    def ask(self, op, timeout=REQUEST_TIMEOUT, **arguments):
        arguments["op"] = op
        try:
            self.process.stdin.write((json.dumps(arguments) + "\n").encode())
            self.process.stdin.flush()
        except BrokenPipeError:
            raise HarnessError("the driver has ended:\n" + self.log_text())
        deadline = time.monotonic() + timeout
        while True:
            line, _, rest = self.pending.partition(b"\n")
            if _:
                self.pending = rest
                if line.startswith(b"@@ "):
                    answer = json.loads(line[3:])
                    if not answer.pop("ok"):
                        raise HarnessError("%s failed in the driver: %s" % (op, answer["error"]))
                    return answer
                continue
            left = deadline - time.monotonic()
            if left <= 0:
                raise HarnessError("the driver did not answer %s in %.0f s:\n%s" % (
                    op, timeout, self.log_text()))
            ready, _, _ = select.select([self.process.stdout], [], [], min(left, 1.0))
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise HarnessError("the driver ended during %s:\n%s" % (op, self.log_text()))
                self.pending += chunk

    def log_text(self):
        self.log.flush()
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")[-3000:]

    def poll(self):
        return self.process.poll()

    def wait(self, timeout=None):
        # Session.run waits for DOSBox to close after its last run; the emulator's "exit"
        # only ends the batch, the PC stays on until quit.
        return 0

    def close(self):
        if self.process.poll() is None:
            try:
                self.ask("quit", timeout=10.0)
            except HarnessError:
                pass
        harness._stop(self.process)
        self.log.close()


def read_screenshot(driver, work):
    """A frame as harness.WIDTH x HEIGHT RGB bytes, None while it has another size."""
    path = os.path.join(work, "shot.rgb")
    answer = driver.ask("shot", path=path)
    if (answer["width"], answer["height"]) != (harness.WIDTH, harness.HEIGHT):
        return None
    with open(path, "rb") as shot:
        return shot.read()


class EmulatorDrive(harness.FolderDrive):
    """A host folder copied into the emulator's file system under the drive's letter; with
    free_mib None the emulator reports the free space it reports by itself."""

    def mount_line(self):
        line = "mount %s %s" % (self.letter, self.letter.lower())
        return line if self.free_mib is None else line + " -freesize %d" % self.free_mib


class EmulatorSession(harness.Session):
    """harness.Session on a PC of the emulators package: backend "dosbox" or "dosboxX"."""

    file_poll = 0.2  # each look copies the program drive out of the emulator

    def __init__(self, backend, *arguments, **options):
        self.backend = backend
        super().__init__(*arguments, **options)

    def _require_tools(self):
        require_node_packages()

    def _make_display(self):
        return None

    def _stop_pc(self):
        if self.dosbox is not None:
            self.dosbox.close()
            self.dosbox = None

    def _start(self):
        files = []
        for drive in self.drives:
            letter = drive.letter.lower()
            found = False
            for root, _, names in os.walk(drive.folder):
                for name in names:
                    host = os.path.join(root, name)
                    relative = os.path.relpath(host, drive.folder).replace(os.sep, "/")
                    files.append({"path": letter + "/" + relative, "host": host})
                    found = True
            if not found:
                placeholder = os.path.join(self.work, PLACEHOLDER)
                open(placeholder, "wb").close()
                files.append({"path": letter + "/" + PLACEHOLDER, "host": placeholder})
        with open(self.conf) as conf:
            text = conf.read()
        self.dosbox = Driver(self.work)
        self.dosbox.ask("start", timeout=START_TIMEOUT, backend=self.backend, files=files,
                        conf=text)

    def screenshot(self):
        return read_screenshot(self.dosbox, self.work)

    def press(self, key):
        self.dosbox.ask("key", key=key)

    def pull(self, letter, dest):
        """Copies a drive's folder out of the emulator's file system into dest."""
        self.dosbox.ask("pull", root=letter.lower(), dest=dest)

    def _file(self, name):
        # The program drive's files are read where the batch wrote them: copy them out first.
        self.pull(self.program_drive.letter, self.program_drive.folder)
        return os.path.join(self.program_drive.folder, name)

    def console(self):
        return self.dosbox.ask("console")


class Page:
    """The page of a site in headless Chromium, served by a static server of the test's own.
    shot/press/pull as on an EmulatorSession; state() is the page's own view (its console
    text, the exit status it read) with every URL it requested."""

    PC = {"width": 1280, "height": 800}
    PHONE = {"width": 390, "height": 844}

    def __init__(self, url, work, chromium, phone=False):
        """A PC's window of 1280 x 800, or with phone a phone's of 390 x 844 with touch."""
        self.work = work
        self.driver = Driver(work)
        try:
            answer = self.driver.ask("page", timeout=START_TIMEOUT, url=url, chromium=chromium,
                                     noSandbox=os.geteuid() == 0, phone=phone,
                                     viewport=self.PHONE if phone else self.PC)
            self.load_seconds = answer["seconds"]
        except BaseException:
            self.driver.close()
            raise

    def screenshot(self):
        return read_screenshot(self.driver, self.work)

    def press(self, key):
        self.driver.ask("key", key=key)

    def click(self, selector):
        self.driver.ask("click", selector=selector)

    def tap(self, selector):
        self.driver.ask("tap", selector=selector)

    def fill(self, selector, text):
        self.driver.ask("fill", selector=selector, text=text)

    def text(self, selector):
        return self.driver.ask("text", selector=selector)

    def turn(self):
        """The phone held the other way: the window's width and height swapped."""
        self.driver.ask("viewport", width=self.PHONE["height"], height=self.PHONE["width"])

    def picture(self, path):
        """A PNG of the page's window in path."""
        self.driver.ask("picture", path=path)

    def layout(self):
        return self.driver.ask("layout")

    def reload(self, selector=None):
        """Loads the page again, or clicks selector, a control of the page that does."""
        self.driver.ask("reload", timeout=START_TIMEOUT, selector=selector)

    def download(self, selector, path):
        """Clicks selector and saves the file it downloads as path; returns its name."""
        return self.driver.ask("download", selector=selector, path=path)["name"]

    def canvas(self, selector):
        """The pixels of a canvas of the page as harness.WIDTH x HEIGHT RGB bytes, None in
        another size."""
        path = os.path.join(self.work, "canvas.rgb")
        answer = self.driver.ask("canvas", selector=selector, path=path)
        if (answer["width"], answer["height"]) != (harness.WIDTH, harness.HEIGHT):
            return None
        with open(path, "rb") as data:
            return data.read()

    def pull(self, letter, dest):
        self.driver.ask("pull", root=letter.lower(), dest=dest)

    def state(self):
        return self.driver.ask("console")

    def close(self):
        self.driver.close()
