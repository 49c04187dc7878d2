#!/usr/bin/python3
"""What Orca says of the real program: Orca on the tests' Xvfb and session bus, its speech through
speech-dispatcher to espeak-ng (into ALSA's null device), each utterance read back from Orca's debug
log. A browse, a message box and Setup, each spoken transcript against what it must hold.

With GLYPHWELL_PROGRAM and GLYPHWELL_SAMPLES set, one test case a run:
python3 orca_test.py Orca.test_browse"""

import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_test as atspi  # noqa: E402

SPEECH_TOOLS = ["orca", "speech-dispatcher", "espeak-ng"]
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'\s*\{")


class Speaker:
    """Orca for one session, in a home of its own: speech-dispatcher speaks with espeak-ng into
    ALSA's null device, so a machine without a sound card runs it as one with."""

    def __init__(self, session):
        self.home = os.path.join(session.folder, "orca-home")
        config = os.path.join(self.home, ".config")
        os.makedirs(os.path.join(config, "speech-dispatcher"))
        with open(os.path.join(config, "speech-dispatcher", "speechd.conf"), "w") as f:
            f.write('AudioOutputMethod "alsa"\nDefaultModule espeak-ng\n')
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        # Orca writes its log through a terminal of the test's, which Python buffers by the line.
        # Its other end stays open here: a terminal with no end open reads as an error.
        self.lines, self.terminal, self.log = [], *os.openpty()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        env = dict(session.env, HOME=self.home, XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"))
        # Never --replace: it ends every process of the user that is called orca.
        self.process = subprocess.Popen(["orca", "--debug-file", os.ttyname(self.log)], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.terminal, 65536)
            except OSError:  # Orca closed its end
                return
            if not chunk:
                return
            *whole, pending = (pending + chunk).split(b"\n")
            self.lines.extend(line.decode(errors="replace").rstrip("\r") for line in whole)

    def said(self):
        """Every utterance so far, in order (key echo too, as Orca speaks it)."""
        return [m.group(1) for m in map(SPOKEN.search, list(self.lines)) if m]

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.log)
        self.reader.join(5)
        os.close(self.terminal)
        # Orca started speech-dispatcher for this session: it is ended by its own pid file.
        folder = os.path.join(os.environ.get("XDG_RUNTIME_DIR", ""), "speech-dispatcher", "pid")
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            try:
                with open(os.path.join(folder, name)) as f:
                    os.kill(int(f.read().split()[0]), signal.SIGTERM)
            except (OSError, ValueError, IndexError):
                pass


class OrcaTest(atspi.ProgramTest):
    def setUp(self):
        missing = [t for t in SPEECH_TOOLS if shutil.which(t) is None]
        if missing:
            self.skipTest("not installed: " + " ".join(missing))
        super().setUp()
        self.orca = Speaker(self.session)
        self.addCleanup(self.print_transcript)
        self.addCleanup(self.orca.close)
        self.assertTrue(atspi.wait_for(lambda: "File Mask text." in self.orca.said(), 30),
                        "Orca did not read the browser: %r" % self.orca.said())

    def print_transcript(self):
        print("Orca said:\n" + "\n".join("  " + line for line in self.orca.said()))

    def hear(self, *keys, then, seconds=10):
        """Presses the keys and waits until Orca, after them, has said each of `then` in order."""
        start = len(self.orca.said())
        self.session.keys(*keys)

        def heard():
            said, at = self.orca.said()[start:], 0
            for expected in then:
                at = next((i + 1 for i in range(at, len(said)) if expected in said[i]), None)
                if at is None:
                    return False
            return True
        self.assertTrue(atspi.wait_for(heard, seconds), "after %s, not said in order: %r; said: %r" %
                        (" ".join(keys), then, self.orca.said()[start:]))


class Orca(OrcaTest):
    def test_browse(self):
        caption = "2 Colors : 32 X 16"  # arrow.ico
        # Files has the focus with none selected: its first entry is spoken.
        self.hear("shift+Tab", "shift+Tab", then=["Files.", "arrow.ico"])
        self.hear("Down", then=["arrow.ico", "arrow.ico, " + caption])
        self.hear("alt+c", then=["Copy", "copied"])
        self.hear("alt+p", then=["Paste", "pasted"])
        self.hear("alt+d", then=["Delete", "moved to the trash"])
        # Drives/Dir's, back past Edit and the edit: its first entry, then after Enter on [..] the
        # new list's first entry.
        self.hear("shift+Tab", "shift+Tab", "shift+Tab", then=["Drives/Dir's.", "[..]"])
        self.hear("Down", "Return", then=["Drives/Dir's.", "[..]"])
        self.session.keys("alt+t")
        self.assertTrue(atspi.wait_for(lambda: self.session.run("xdotool", "search", "--name", "^Screen capture$")))
        self.hear("space", *["Right", "Down"] * 10, "space", then=["the area cut, in the icon and on the clipboard"])

    def test_message_box(self):
        text = "This Is Not A Windows 3.0 Icon!"
        downs = ["Down"] * (atspi.icon_files(self.session).index("notanicon.ico") + 1)
        self.hear("shift+Tab", "shift+Tab", *downs, then=["alert", text])
        self.hear("Return", then=["return"])
        self.assertEqual(sum(s.count(text) for s in self.orca.said()), 1, self.orca.said())

    def test_setup(self):
        self.session.keys("shift+F10")
        self.hear("s", then=["Install Icon Editor...", "Editor Name:"])
        self.hear("alt+y", then=["Command Line Support?", "Yes"])


if __name__ == "__main__":
    status = atspi.in_own_session()
    if status is not None:
        sys.exit(status)
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(atspi.SKIPPED if result.testsRun and len(result.skipped) == result.testsRun else 0)
