#!/usr/bin/python3
"""The real program as a screen reader sees it: on Xvfb, with a session bus and the AT-SPI bus,
read through libatspi. Each dialog's tree (roles, names, states, relations, actions), the Press
action, focus and name-changed events, and Setup's radio buttons against the screen's pixels.

With GLYPHWELL_PROGRAM and GLYPHWELL_SAMPLES set, one test case a run:
python3 atspi_test.py Browser.test_tree"""

import fnmatch
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# libatspi 2.46 calls its interface getters deprecated but offers the same under no other name.
warnings.filterwarnings("ignore", category=DeprecationWarning)

PROGRAM = os.environ.get("GLYPHWELL_PROGRAM", "")
SAMPLES = os.environ.get("GLYPHWELL_SAMPLES", "")
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TOOLS = ["Xvfb", "xdotool", "xclip", "import", "compare", "convert", "identify"]
# The exit status of a run whose every case skipped and none failed: ctest's SKIP_RETURN_CODE. A run
# that fails exits 1 whatever it printed.
SKIPPED = 77


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, seconds=10.0):
    end = time.monotonic() + seconds
    while True:
        pump()
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.02)


def children(node):
    return [c for c in (node.get_child_at_index(i) for i in range(node.get_child_count())) if c is not None]


def states(node):
    s = node.get_state_set()
    return {t.value_nick for t in Atspi.StateType.__enum_values__.values() if s.contains(t)}


def relations(node):
    return sorted((r.get_relation_type().value_nick, r.get_target(i).get_name())
                  for r in node.get_relation_set() for i in range(r.get_n_targets()))


def actions(node):
    action = node.get_action_iface()
    if action is None:
        return []
    return [(action.get_action_name(i), action.get_key_binding(i)) for i in range(action.get_n_actions())]


def press(node):
    action = node.get_action_iface()
    names = [action.get_action_name(i) for i in range(action.get_n_actions())]
    action.do_action(names.index("Press"))


class Session:
    """Xvfb and the program in a folder of the samples; the session bus starts the AT-SPI bus
    when the program or the test first asks for it."""

    def __init__(self, profile="", environment=None):
        self.folder = tempfile.mkdtemp(prefix="glyphwell-atspi-")
        self.icons = os.path.join(self.folder, "icons")
        shutil.copytree(SAMPLES, self.icons)
        config = os.path.join(self.folder, "config")
        os.makedirs(os.path.join(config, "glyphwell"))
        with open(os.path.join(config, "glyphwell", "win.ini"), "w") as f:
            f.write(profile)
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten",
                                        "tcp", "-noreset"], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display, XDG_CONFIG_HOME=config,
                        XDG_DATA_HOME=os.path.join(config, "data"), QT_QPA_PLATFORM="xcb",
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **(environment or {}))
        self.errors = os.path.join(self.folder, "errors.txt")
        with open(self.errors, "w") as errors:
            self.program = subprocess.Popen([PROGRAM], cwd=self.icons, env=self.env, stdout=subprocess.DEVNULL,
                                            stderr=errors)
        self.listeners = []

    def close(self):
        for listener, event in self.listeners:
            listener.deregister(event)
        for process in (self.program, self.server):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def run(self, *command):
        return subprocess.run(list(command), env=self.env, capture_output=True).stdout

    def keys(self, *names):
        self.run("xdotool", "key", "--delay", "30", *names)

    def application(self):
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app.get_name() == "Glyphwell" and app.get_process_id() == self.program.pid:
                return app
        return None

    def dialog(self, name, role="dialog"):
        """The open window of that role and name."""
        def found():
            app = self.application()
            for window in children(app) if app else []:
                if window.get_role_name() == role and window.get_name() == name and "showing" in states(window):
                    return window
            return None
        return wait_for(found)

    def listen(self, event, record, what=lambda e: e):
        """Appends what(e) of each such event to `record`, read when the event comes."""
        listener = Atspi.EventListener.new(lambda e: record.append(what(e)))
        listener.register(event)
        self.listeners.append((listener, event))

    def screen_pixels(self, x, y, width, height, tag=""):
        """The screen's pixels there, as a PNG file's path."""
        shot = os.path.join(self.folder, "screen.png")
        part = os.path.join(self.folder, "part-%d-%d%s.png" % (x, y, tag))
        self.run("import", "-window", "root", shot)
        self.run("convert", shot, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", part)
        return part

    def pixel(self, x, y):
        """One pixel of the screen as (r, g, b)."""
        shot = os.path.join(self.folder, "pixel.png")
        self.run("import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), shot)
        text = self.run("convert", shot, "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:")
        return tuple(int(v) for v in text.decode().split(","))


def icon_files(session):
    """The names the Files list shows for the start mask *.ic?, in its order."""
    return sorted((n for n in os.listdir(session.icons) if fnmatch.fnmatch(n.lower(), "*.ic?")), key=str.lower)


def differing_pixels(session, first, second):
    """Pixels in which two PNG files differ (ImageMagick's absolute error count)."""
    result = subprocess.run(["compare", "-metric", "AE", first, second, "null:"], env=session.env, capture_output=True)
    try:
        return int(float(result.stderr.decode().split()[0]))
    except (ValueError, IndexError):
        return -1


# What every dialog ends with: the notification that says what the user's last input did.
RESULTS = ("notification", "", set(), [])


class ProgramTest(unittest.TestCase):
    profile = ""
    environment = {}
    scale = 1  # device pixels a logical one: Qt 6.4 gives AT-SPI its extents in logical pixels

    def setUp(self):
        self.assertTrue(PROGRAM and SAMPLES, "GLYPHWELL_PROGRAM or GLYPHWELL_SAMPLES is not set")
        missing = [t for t in TOOLS if shutil.which(t) is None]
        missing += [] if os.access(BUS_LAUNCHER, os.X_OK) else [BUS_LAUNCHER]
        if missing:
            self.skipTest("not installed: " + " ".join(missing))
        self.session = Session(self.profile, self.environment)
        self.addCleanup(self.session.close)
        self.browser = self.session.dialog("Glyphwell")
        if self.browser is None:
            apps = [(a.get_name(), a.get_process_id()) for a in children(Atspi.get_desktop(0))]
            with open(self.session.errors) as f:
                said = f.read()
            self.fail("the browser is not on the AT-SPI bus: %r, the program's status %s, its errors:\n%s" %
                      (apps, self.session.program.poll(), said))

    # Every control that can have the focus or is tied to a label has a name; none is a filler.
    def check_names(self, window):
        for node in children(window):
            with self.subTest(role=node.get_role_name(), name=node.get_name()):
                self.assertNotEqual(node.get_role_name(), "filler")
                if "focusable" in states(node) or relations(node):
                    self.assertNotEqual(node.get_name(), "")

    # The window's children against (role, name, states it has, relations[, its own children]), in
    # order; each child's parent is the window.
    def check_tree(self, window, expected):
        shown = children(window)
        self.assertEqual([(c.get_role_name(), c.get_name()) for c in shown], [(e[0], e[1]) for e in expected])
        for node, (role, name, has, related, *held) in zip(shown, expected):
            with self.subTest(role=role, name=name):
                self.assertLessEqual(set(has), states(node))
                self.assertEqual(relations(node), sorted(related))
                self.assertEqual(node.get_parent(), window)
                if held:
                    self.check_tree(node, held[0])
        self.check_names(window)

    def announcements(self):
        """The names of the notifications that show from now on, as a screen reader hears them."""
        def said(e):
            try:
                return e.source.get_name() if e.source.get_role_name() == "notification" and e.detail1 else None
            except GLib.Error:  # a window that showed and went at once (the capture's)
                return None
        shown = []
        self.session.listen("object:state-changed:showing", shown, said)
        return lambda: [name for name in shown if name is not None]

    def focused_entry(self, focused, list_node):
        """The entry of the list that the last focus event named."""
        entries = [e.source for e in focused if e.detail1 == 1 and e.source.get_parent() == list_node]
        return entries[-1].get_name() if entries else None

    def show_first_icon(self):
        """Shift+Tab twice from the edit reaches Files; Down shows its first entry."""
        self.session.keys("shift+Tab", "shift+Tab", "Down")
        self.assertTrue(wait_for(lambda: self.browser.get_name().startswith("Glyphwell - ")), self.browser.get_name())

    def from_system_menu(self, letter, caption):
        """Shift+F10 opens the system menu; the entry's letter opens the dialog of that caption."""
        # Qt puts no popup menu on the bus: the X server says when the menu's window shows.
        windows = lambda: set(self.session.run("xdotool", "search", "--onlyvisible", "--class", "glyphwell").split())
        before = windows()
        self.session.keys("shift+F10")
        self.assertTrue(wait_for(lambda: windows() - before), "the system menu did not open")
        self.session.keys(letter)
        window = self.session.dialog(caption)
        self.assertIsNotNone(window, caption + " is not on the bus")
        return window

    def control(self, window, role, name):
        for node in children(window):
            if node.get_role_name() == role and node.get_name() == name:
                return node
        self.fail("no %s %r in %r" % (role, name, window.get_name()))


BUTTONS = [("Edit", "Alt+E"), ("Delete", "Alt+D"), ("Copy", "Alt+C"), ("Paste", "Alt+P"), ("Cut", "Alt+T"),
           ("Save >>", "Alt+S"), ("Exit", "Alt+X")]


class Browser(ProgramTest):
    def test_tree(self):
        path = self.control(self.browser, "label", "Current Path:").get_relation_set()[0].get_target(0).get_name()
        self.assertTrue(path.startswith("C:\\"), path)
        self.check_tree(self.browser, [
            ("text", "File Mask", {"focusable", "focused", "editable"}, [("labelled-by", "File Mask")]),
            *[("push button", name, {"focusable"}, []) for name, _ in BUTTONS],
            ("list", "Files", {"focusable"}, []),
            ("label", "File Mask", set(), [("label-for", "File Mask")]),
            ("label", "Current Path:", set(), [("label-for", path)]),
            ("label", path, set(), [("labelled-by", "Current Path:")]),
            ("list", "Drives/Dir's", {"focusable"}, []),
            ("label", "Files", set(), [("label-for", "Files")]),
            ("label", "Drives/Dir's", set(), [("label-for", "Drives/Dir's")]),
            ("image", "Preview", set(), []),
            RESULTS,
        ])
        for name, key in BUTTONS:
            with self.subTest(button=name):
                self.assertIn(("Press", key), actions(self.control(self.browser, "push button", name)))
        preview = self.control(self.browser, "image", "Preview")
        self.assertEqual(preview.get_description(), "no icon")
        mask = self.control(self.browser, "text", "File Mask").get_text_iface()
        self.assertEqual(mask.get_text(0, -1), "*.ic?")
        files = self.control(self.browser, "list", "Files")
        self.assertEqual([c.get_name() for c in children(files)], icon_files(self.session))

    def test_tab_and_shift_tab_move_the_focus_in_template_order(self):
        focused = []
        self.session.listen("object:state-changed:focused", focused)
        order = [name for name, _ in BUTTONS] + ["Files", "Drives/Dir's", "File Mask"]
        for key, expected in (("Tab", order), ("shift+Tab", list(reversed(order[:-1])) + ["File Mask"])):
            focused.clear()
            self.session.keys(*[key] * len(expected))
            # The dialog's controls; a list's entry, which has the focus after its list, is told too.
            gained = lambda: [e.source.get_name() for e in focused if e.detail1 == 1 and e.source.get_parent() == self.browser]
            wait_for(lambda: len(gained()) >= len(expected))
            self.assertEqual(gained(), expected, key)

    def test_loading_an_icon_changes_the_name_and_the_preview_says_what_it_shows(self):
        names = []
        self.session.listen("object:property-change:accessible-name", names)
        self.show_first_icon()
        caption = self.browser.get_name()
        self.assertEqual(caption, self.session.run("xdotool", "search", "--name", "^Glyphwell - ", "getwindowname")
                         .decode().strip())
        self.assertTrue(wait_for(lambda: any(e.source.get_role_name() == "dialog" and e.source.get_name() == caption
                                             for e in names)), "no name-changed event of the dialog")
        preview = self.control(self.browser, "image", "Preview")
        self.assertEqual(preview.get_description(), "arrow.ico, " + caption[len("Glyphwell - "):])
        # The Files list's selection is the entry shown.
        files = self.control(self.browser, "list", "Files")
        self.assertIn("selected", states(children(files)[0]))

    def test_press_on_copy_puts_the_shown_icon_on_the_clipboard(self):
        self.show_first_icon()
        press(self.control(self.browser, "push button", "Copy"))
        clip = os.path.join(self.session.folder, "clip.png")
        def copied():
            data = self.session.run("xclip", "-selection", "clipboard", "-t", "image/png", "-o")
            with open(clip, "wb") as f:
                f.write(data)
            return data.startswith(b"\x89PNG")
        self.assertTrue(wait_for(copied), "nothing on the clipboard")
        # The icon (arrow.ico, 32 x 16) at the preview's top left.
        width, height = (int(v) for v in self.session.run("identify", "-format", "%w %h", clip).split())
        self.assertEqual((width, height), (32, 16))
        extents = self.control(self.browser, "image", "Preview").get_extents(Atspi.CoordType.SCREEN)
        shown = self.session.screen_pixels(extents.x, extents.y, width, height)
        self.assertEqual(differing_pixels(self.session, clip, shown), 0, "the clipboard is not the preview's icon")


    def test_a_list_tells_its_focused_entry_with_none_selected_and_after_a_folder_change(self):
        focused = []
        self.session.listen("object:state-changed:focused", focused)
        dirs = self.control(self.browser, "list", "Drives/Dir's")
        self.session.keys("shift+Tab")  # from the edit to Drives/Dir's, where nothing is selected
        self.assertTrue(wait_for(lambda: self.focused_entry(focused, dirs) == "[..]"),
                        [(e.source.get_name(), e.detail1) for e in focused])
        entry = children(dirs)[0]
        self.assertLessEqual({"focused"}, states(entry))
        self.assertNotIn("selected", states(entry))
        # Down selects [..], Enter goes there: the new list's first entry has the focus.
        self.session.keys("Down")
        self.assertTrue(wait_for(lambda: "selected" in states(children(dirs)[0])))
        focused.clear()
        self.session.keys("Return")
        self.assertTrue(wait_for(lambda: "[icons]" in [c.get_name() for c in children(dirs)]),
                        [c.get_name() for c in children(dirs)])
        self.assertTrue(wait_for(lambda: self.focused_entry(focused, dirs) == "[..]"),
                        [(e.source.get_name(), e.detail1) for e in focused])
        self.assertNotIn("selected", states(children(dirs)[0]))

    def test_each_action_says_its_result_once(self):
        heard = self.announcements()
        said = []

        def hear(expected, *keys):
            self.session.keys(*keys)
            said.append(expected)
            self.assertTrue(wait_for(lambda: heard() == said), heard())

        arrow = os.path.join(self.session.icons, "arrow.ico")
        os.chmod(arrow, 0o444)
        self.show_first_icon()
        said.append("arrow.ico, " + self.browser.get_name()[len("Glyphwell - "):])
        self.assertTrue(wait_for(lambda: heard() == said), heard())
        hear("copied", "alt+c")
        hear("pasted", "alt+p")
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"only text", env=self.session.env)
        hear("nothing pasted: the clipboard holds no picture", "alt+p")
        hear("Delete refused", "alt+d")
        self.assertTrue(os.path.exists(arrow))
        os.chmod(arrow, 0o644)
        hear("moved to the trash", "alt+d")
        self.assertFalse(os.path.exists(arrow))
        # Cut from the keyboard: the band from the pointer to ten pixels right and down.
        self.session.keys("alt+t")
        self.assertTrue(wait_for(lambda: self.session.run("xdotool", "search", "--name", "^Screen capture$")),
                        "the capture did not start")
        hear("the area cut, in the icon and on the clipboard", "space", *["Right", "Down"] * 10, "space")


    def test_a_lone_letter_presses_the_focused_buttons_namesake_and_is_typed_into_the_edit(self):
        heard = self.announcements()
        arrow = os.path.join(self.session.icons, "arrow.ico")
        self.show_first_icon()
        self.session.keys("alt+c")
        self.assertTrue(wait_for(lambda: "copied" in heard()), heard())
        self.session.keys("d")  # Copy has the focus: d is Delete's letter
        self.assertTrue(wait_for(lambda: not os.path.exists(arrow)), "a lone d with Copy focused deleted nothing")
        self.assertTrue(wait_for(lambda: heard()[-1:] == ["moved to the trash"]), heard())
        # In the edit a letter is a letter.
        mask = self.control(self.browser, "text", "File Mask")
        self.session.keys("shift+Tab", "shift+Tab")  # from Delete, which d focused, past Edit
        self.assertTrue(wait_for(lambda: "focused" in states(mask)), "the edit does not have the focus")
        before = set(os.listdir(self.session.icons))
        self.session.keys("End", "d")
        self.assertTrue(wait_for(lambda: mask.get_text_iface().get_text(0, -1).endswith("d")),
                        mask.get_text_iface().get_text(0, -1))
        self.assertEqual(set(os.listdir(self.session.icons)), before)


class FocusShown(ProgramTest):
    """Each control of the browser looks different with the focus: its pixels with it against its
    pixels once Tab took it on to the next."""

    def test_every_control_that_takes_the_focus_shows_it(self):
        order = [("text", "File Mask")] + [("push button", n) for n, _ in BUTTONS] + [("list", "Files"),
                                                                                      ("list", "Drives/Dir's")]
        nodes = [self.control(self.browser, role, name) for role, name in order]

        def shot(node, tag):
            """The control's pixels once two shots in a row agree: its repaint is done."""
            e = node.get_extents(Atspi.CoordType.SCREEN)
            area = [v * self.scale for v in (e.x, e.y, e.width, e.height)]
            last = [self.session.screen_pixels(*area, tag + "-0")]

            def settled():
                now = self.session.screen_pixels(*area, tag + "-%d" % len(last))
                last.append(now)
                return differing_pixels(self.session, last[-2], now) == 0
            wait_for(settled)
            return last[-1]

        shown = {}
        for i, node in enumerate(nodes + nodes[:1]):
            if i:
                self.session.keys("Tab")
            self.assertTrue(wait_for(lambda: "focused" in states(node)), node.get_name())
            if i:
                shown[nodes[i - 1].get_name()] = (shown[nodes[i - 1].get_name()], shot(nodes[i - 1], "-without"))
            if i < len(nodes):
                shown[node.get_name()] = shot(node, "-with")
        for name, (focused, unfocused) in shown.items():
            with self.subTest(control=name):
                self.assertGreater(differing_pixels(self.session, focused, unfocused), 0)


class FocusShownAtScale2(FocusShown):
    environment = {"QT_SCALE_FACTOR": "2"}
    scale = 2


class MessageBox(ProgramTest):
    def test_an_alert_with_its_text_and_a_focused_default_ok(self):
        focused = []
        self.session.listen("object:state-changed:focused", focused)
        self.session.keys("shift+Tab", "shift+Tab", *["Down"] * icon_files(self.session).index("notanicon.ico"),
                          "Down")
        box = self.session.dialog("Glyphwell", role="alert")
        self.assertIsNotNone(box, "no alert")
        # The text once, as its label: a screen reader reads a description as well.
        self.assertEqual(box.get_description(), "")
        parts = children(box)
        self.assertEqual([(p.get_role_name(), p.get_name()) for p in parts],
                         [("label", "This Is Not A Windows 3.0 Icon!"), ("push button", "OK")])
        self.assertLessEqual({"focusable", "focused", "is-default"}, states(parts[1]))
        self.assertIn(("Press", "Enter"), actions(parts[1]))
        self.assertTrue(wait_for(lambda: any(e.source.get_role_name() == "push button" and e.source.get_name() == "OK"
                                             and e.detail1 == 1 for e in focused)), "no focus event for OK")
        press(parts[1])
        self.assertTrue(wait_for(lambda: "showing" not in states(box), 5), "Press on OK did not answer the box")


class SaveIconAs(ProgramTest):
    def test_tree(self):
        self.show_first_icon()
        self.session.keys("alt+s")
        save = self.session.dialog("Save Icon As...")
        self.assertIsNotNone(save, "Save Icon As is not on the bus")
        path = self.control(save, "label", "Current Path:").get_relation_set()[0].get_target(0).get_name()
        self.check_tree(save, [
            ("text", "Filename:", {"focusable", "focused", "editable"}, [("labelled-by", "Filename:")]),
            ("label", path, set(), [("labelled-by", "Current Path:")]),
            ("list", "Files", {"focusable"}, []),
            ("list", "Drives and directories", {"focusable"}, []),
            ("push button", "Save", {"focusable", "is-default"}, []),
            ("push button", "Cancel", {"focusable"}, []),
            ("label", "Filename:", set(), [("label-for", "Filename:")]),
            ("label", "Current Path:", set(), [("label-for", path)]),
            RESULTS,
        ])
        self.assertIn(("Press", "Alt+S"), actions(self.control(save, "push button", "Save")))
        press(self.control(save, "push button", "Cancel"))
        self.assertTrue(wait_for(lambda: "showing" not in states(save)), "Press on Cancel did not close it")


class Setup(ProgramTest):
    profile = "[Glyphwell]\niconeditor=gimp\ncmdline=502\n"


    def radio_dot_shown(self, radio):
        """Whether the screen shows the radio button's dot: the circle's middle is black."""
        e = radio.get_extents(Atspi.CoordType.SCREEN)
        diameter = min(12, e.height - 1)
        return self.session.pixel(e.x + diameter // 2, e.y + e.height // 2) == (0, 0, 0)

    def test_tree_and_radio_buttons_checked_as_the_screen_shows_them(self):
        setup = self.from_system_menu("s", "Install Icon Editor...")
        self.check_tree(setup, [
            ("text", "Editor Name:", {"focusable", "editable"}, [("labelled-by", "Editor Name:")]),
            ("push button", "OK", {"focusable", "is-default"}, []),
            ("push button", "Cancel", {"focusable"}, []),
            ("label", "Editor Name:", set(), [("label-for", "Editor Name:")]),
            # Qt's AT-SPI role for a grouping; the radio buttons are its own, so a screen reader
            # says the question with them.
            ("panel", "Command Line Support?", set(), [], [
                ("radio button", "Yes", {"focusable"}, []),
                ("radio button", "No", {"focusable", "checked"}, []),
            ]),
            RESULTS,
        ])
        self.assertEqual(self.control(setup, "text", "Editor Name:").get_text_iface().get_text(0, -1), "gimp")
        group = self.control(setup, "panel", "Command Line Support?")
        yes, no = self.control(group, "radio button", "Yes"), self.control(group, "radio button", "No")
        self.assertEqual((self.radio_dot_shown(yes), self.radio_dot_shown(no)), (False, True))

        changes = []
        self.session.listen("object:state-changed:checked", changes)
        press(yes)
        self.assertTrue(wait_for(lambda: {(e.source.get_name(), e.detail1) for e in changes} >= {("Yes", 1), ("No", 0)}),
                        [(e.source.get_name(), e.detail1) for e in changes])
        self.assertEqual(("checked" in states(yes), "checked" in states(no)), (True, False))
        self.assertTrue(wait_for(lambda: (self.radio_dot_shown(yes), self.radio_dot_shown(no)) == (True, False)))
        self.session.keys("alt+n")
        self.assertTrue(wait_for(lambda: "checked" in states(no) and "checked" not in states(yes)))
        self.assertEqual((self.radio_dot_shown(yes), self.radio_dot_shown(no)), (False, True))



class About(ProgramTest):
    def test_tree(self):
        about = self.from_system_menu("a", "About Glyphwell...")
        self.check_tree(about, [
            ("image", "Glyphwell icon", set(), []),
            ("label", "Glyphwell", set(), []),
            ("label", "Made for keepers of old icon collections", set(), []),
            ("label", "by the Glyphwell team", set(), []),
            ("push button", "OK", {"focusable", "focused", "is-default"}, []),
            ("label", "Version 1.0", set(), []),
            ("label", "Free to share, 2026", set(), []),
            RESULTS,
        ])


def in_own_session():
    """Runs the tests again inside a session bus of their own, with a runtime folder of their own:
    the AT-SPI bus puts its socket there, where tests running at once would otherwise meet."""
    if os.environ.get("GLYPHWELL_ATSPI_SESSION"):
        return None
    if shutil.which("dbus-run-session") is None:
        print("skipped: dbus-run-session is not installed")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="glyphwell-runtime-") as runtime:
        os.chmod(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, GLYPHWELL_ATSPI_SESSION="1")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        return subprocess.run(["dbus-run-session", "--", sys.executable] + sys.argv, env=env).returncode


if __name__ == "__main__":
    status = in_own_session()
    if status is not None:
        sys.exit(status)
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.testsRun and len(result.skipped) == result.testsRun else 0)
