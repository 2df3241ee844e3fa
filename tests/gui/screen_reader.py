#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window as a screen reader meets it: the real program on an X server, read through the
accessibility bus (AT-SPI) and driven by keys. It reads the terms of use from the tree and accepts
them, chooses a new backup image as the destination with the keyboard, presses Start Copy, reads
the confirmation's text from the tree, and cancels: nothing is written. Then it starts the backup
for real and hears the status bar's news as a screen reader does (its name-change events) up to
the end's summary, read from the tree.

  screen_reader.py ZARMO ZARMO_MKDISK      (run on an X server of its own, tests/support/with_xvfb.sh, and under dbus-run-session)

Exit status 0 passed, 1 failed, 77 skipped (no accessibility bus or X tools).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import pyatspi
    from gi.repository import GLib
except ImportError:
    print("skipped: python3-pyatspi is not installed")
    sys.exit(77)

TERMS_START = "Zarmo copies recorder disks at your own risk."
TERMS_END = "Press OK to accept these terms, or Cancel to close Zarmo."
TITLE = "Zarmo Sky+ / XTV Drive Copy Utility"


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def pump():
    """Delivers the accessibility events that have arrived to their listeners."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, find, seconds=60):
    """Polls find() until it gives something; fails naming what was awaited."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump()
        try:
            found = find()
        except Exception:  # the tree changes under a walk while windows open and close
            found = None
        if found:
            return found
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Zarmo":
            return app
    return None


def top(app, role, name_start):
    """A top-level window of the program by role and the start of its name."""
    for window in app:
        if window is not None and window.getRoleName() == role and window.name.startswith(name_start):
            return window
    return None


def child(window, role, name=None, name_start=None):
    for node in walk(window):
        if node.getRoleName() != role:
            continue
        if name is not None and node.name != name:
            continue
        if name_start is not None and not node.name.startswith(name_start):
            continue
        return node
    return None


def press(button):
    """A screen reader's activation of a button: its first action ("Press")."""
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail("button %r offers no Press action (%s)" % (button.name, names))
    action.doAction(names.index("Press"))


def keys(*sequence):
    subprocess.run(["xdotool", "key", "--delay", "80"] + list(sequence), check=True)


def message_box(app, text_start):
    """The program's own box whose text (its label, as a screen reader reads it) starts so."""
    for window in app:
        if window is None or window.getRoleName() != "dialog":
            continue
        label = child(window, "label", name_start=text_start)
        if label is not None:
            return window, label
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    zarmo, mkdisk = sys.argv[1], sys.argv[2]
    if not shutil.which("xdotool"):
        print("skipped: xdotool is not installed")
        return 77
    work = tempfile.mkdtemp(prefix="zarmo-reader-")
    program = None
    try:
        env = dict(os.environ, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   XDG_CONFIG_HOME=work + "/config", XDG_STATE_HOME=work + "/state", ZARMO_LOG_DIR=work + "/log",
                   XDG_RUNTIME_DIR=work + "/run")
        for folder in ("config/zarmo", "state", "log", "run"):
            os.makedirs(os.path.join(work, folder), mode=0o700, exist_ok=True)
        # The UK platform, and no tip of the day in the way.
        with open(work + "/config/zarmo/zarmo.conf", "w") as conf:
            conf.write("PlatformType=0\n[TipOfTheDay]\nStartUp=0\n")
        source, backup = work + "/sample.xtv", work + "/backup.xtv"
        subprocess.run([mkdisk, source], check=True, stdout=subprocess.DEVNULL, env=env)
        program = subprocess.Popen([zarmo, source], env=env)

        # The terms of use, read from the tree: the box's label carries the whole text.
        app = wait_for("the program on the accessibility bus", application)
        terms, label = wait_for("the terms of use", lambda: message_box(app, TERMS_START))
        if not label.name.endswith(TERMS_END):
            fail("the terms read from the tree end %r" % label.name[-80:])
        if terms.description != label.name:
            fail("the terms box's description is not its text")
        if child(terms, "image", name="Question") is None:
            fail("the terms box's icon is not named")
        press(wait_for("the terms' OK", lambda: child(terms, "push button", name="OK")))

        # The main window with the sample's recordings.
        main_window = wait_for("the main window with its layout", lambda: top(app, "dialog", TITLE + " - "))
        table = wait_for("the recordings", lambda: child(main_window, "table", name="Recordings"))
        wait_for("six recordings in the grid", lambda: table.queryTable().nRows == 6)

        # The destination by keys: Alt+D to the list, Down opens it, Down and Enter choose the
        # image file, and the file dialog takes the new name.
        wait_for("the main window to be active", lambda: main_window.getState().contains(pyatspi.STATE_ACTIVE))
        # The bridge gives a combo box its current text as its name: it is found by its description.
        destination = wait_for("the destination list", lambda: next(
            (n for n in walk(main_window) if n.getRoleName() == "combo box" and
             n.description == "Selects the destination drive or backup file for the copy"), None))
        keys("alt+d")
        wait_for("the destination list's focus", lambda: destination.getState().contains(pyatspi.STATE_FOCUSED))
        keys("Down")
        wait_for("the destination list to open",
                 lambda: child(destination, "list").getState().contains(pyatspi.STATE_SHOWING))
        keys("Down", "Return")
        wait_for("the save dialog", lambda: top(app, "dialog", "Save XTV image"))
        subprocess.run(["xdotool", "type", "--delay", "20", backup], check=True)
        keys("Return")
        start = wait_for("Start Copy enabled",
                         lambda: next((b for b in [child(main_window, "push button", name="Start Copy")]
                                       if b is not None and b.getState().contains(pyatspi.STATE_ENABLED)), None))
        status = child(main_window, "status bar", name="Click 'Start Copy' to begin...")
        if status is None:
            fail("the status line is not read as a status bar named by its text")
        # What a screen reader hears of the status bar: its name-change events.
        heard = []

        def on_name(event):
            try:
                # The event names the object; its name is read as the reader reads it then.
                if event.source.getRoleName() == "status bar":
                    heard.append(event.source.name)
            except Exception:
                pass
        pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")

        # Start Copy, and the confirmation as a screen reader reads it.
        press(start)
        confirm, label = wait_for("the confirmation", lambda: message_box(app, "You are about to "))
        text = label.name
        expected = ("You are about to back up the recorder disk %s\ninto the new image file %s.\n\nRecordings: 6 kept ("
                    % (source, backup))
        if not text.startswith(expected):
            fail("the confirmation reads %r" % text)
        if "), 0 left out.\nImage size: " not in text or \
                not text.endswith("\n\nPress OK to begin, or Cancel to stop without writing anything."):
            fail("the confirmation reads %r" % text)
        print("The confirmation, read from the tree:\n" + text)
        press(wait_for("the confirmation's Cancel", lambda: child(confirm, "push button", name="Cancel")))
        wait_for("the confirmation to close", lambda: message_box(app, "You are about to ") is None)
        # The image chosen is made under a work name until a backup completes: nothing at its name.
        if os.path.exists(backup):
            fail("%s exists after Cancel" % backup)

        # The backup for real: the job's statuses reach the reader, and the end's summary is read.
        press(start)
        confirm, label = wait_for("the confirmation again", lambda: message_box(app, "You are about to "))
        press(wait_for("the confirmation's OK", lambda: child(confirm, "push button", name="OK")))
        end, label = wait_for("the backup's summary", lambda: message_box(app, "Drive Backup Successful."), 120)
        if "Written: the image file " + backup not in label.name:
            fail("the summary reads %r" % label.name)
        print("The summary, read from the tree:\n" + label.name)
        pump()
        # Read when the events are delivered, a name may already be a later one: the job's news
        # (copying or verifying a recording) and its end are what must have been heard.
        if not any(news.startswith(("Copying recording... ", "Verifying recording... ")) for news in heard) or \
                "Drive Backup Successful." not in heard:
            fail("the job's status was not heard; the status bar said %r" % heard)
        print("Heard on the status bar: %r" % heard)
        press(wait_for("the summary's OK", lambda: child(end, "push button", name="OK")))
        wait_for("the summary to close", lambda: message_box(app, "Drive Backup Successful.") is None)
        # Escape closes the window as its close box does; the program ends.
        keys("Escape")
        wait_for("the program to end", lambda: program.poll() is not None, 30)
        left = sorted(name for name in os.listdir(work) if name.startswith("backup.xtv"))
        if left != ["backup.xtv"]:
            fail("the backup's files at the end: %s" % left)
        print("passed")
        return 0
    finally:
        if program is not None and program.poll() is None:
            program.terminate()
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
        shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    sys.exit(main())
