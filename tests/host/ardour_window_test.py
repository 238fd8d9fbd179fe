#!/usr/bin/env python3
"""The pedal's own window in Ardour's real GUI, driven as a user drives it.

  ardour_window_test.py <VST3 bundle> <LV2 bundle> <LV2 URI> <editor picture program> <factory-presets.json>

Ardour (7 on Debian 12, 8 on Debian 13) opens a session holding the pedal in each format on a track
of its own, under a virtual display with a window manager (openbox), so that windows have frames
and edges as on a desktop, in a private home. For each format, as a user would:

  - the editor opens from the mixer strip (a double-click on the plug-in);
  - the window is resized by the window manager (as an edge drag does) to a shape unlike the
    pedal's, then by the pedal's corner grip; each time the view is photographed and must be the
    editor's own drawing at the view's size (the editor picture program draws it): the pedal once,
    whole, in proportion, centred, every control on its picture;
  - a right-click on the pedal's face shows the quality menu, which stays until a click on
    Ardour's window closes it;
  - a click on the pedal's face, then Space: Ardour's transport must roll (the host keeps its keys);
  - a factory preset is picked from the preset menu in the window's bar (the VST3 preset files are
    where the install command puts them, in the private home); the saved session must hold the
    preset's values, name it as the last preset, and not mark it edited;
  - the session is saved (Ctrl+S, which must reach Ardour too) and Ardour quit and started again:
    the reopened editor has the size the grip gave it.

Exits 77 (skipped) when Ardour's GUI or a display tool is missing, unless the test command requires
every host (CINDERHAUL_REQUIRE_HOSTS=1).
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ardour_host_test import CONTROLS, ArdourHost, ardour_libraries  # noqa: E402
from host_tools import host_missing, start_virtual_display  # noqa: E402

SCREEN = (2600, 2100)
START_SECONDS = 90            # Ardour's start with the session, on a loaded two-core machine
WINDOW_SECONDS = 30
SETTLE_SECONDS = 1.5          # for the window manager, the host and the editor to agree on a size
PEDAL_ASPECT = 1115 / 1165    # the face's proportions, width over height
ASPECT_TOLERANCE = 0.01
# A pixel differs when a channel is further than this from the editor's own drawing; the view may
# differ in this share of its pixels (edges where X and an image round a scaled picture apart).
PIXEL_TOLERANCE = 24
DIFFERING_SHARE = 0.01
WINDOW_SHAPE = (1000, 560)    # the shape the window manager gives: far wider than the pedal
GRIP_DRAG = (90, 60)
FORMATS = ("VST3", "LV2")
PARAMETER_IDS = ["boiler", "pressure", "firebox", "draft", "volume", "mode", "active"]
MODE_CHOICES = 3
VALUE_TOLERANCE = 1e-5        # single-precision values, saved as doubles
BAR_HEIGHT = 34               # the bar of Ardour's own buttons above the plug-in's view
PRESET_MENU_HEIGHT = 100      # taller than a tooltip: the menu of twelve presets
MENU_ATTEMPTS = 3
MENU_SECONDS = 5


class Failure(Exception):
    pass


def required_tools_missing():
    return [tool for tool in ("ardour", "Xvfb", "openbox", "xdotool", "xwininfo", "import", "convert")
            if shutil.which(tool) is None]


# --- Pictures ------------------------------------------------------------------------------------

def read_ppm(path):
    """(width, height, bytes) of a binary PPM file, as ImageMagick writes it."""
    with open(path, "rb") as stream:
        data = stream.read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure(f"{path} is not an 8-bit PPM picture")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:position + 1 + 3 * width * height]


def differing_share(first, second):
    """The share of pixels in which two same-sized pictures differ by more than the tolerance."""
    (width, height, a), (other_width, other_height, b) = first, second
    if (width, height) != (other_width, other_height):
        return 1.0
    differing = 0
    for pixel in range(0, len(a), 3):
        if (abs(a[pixel] - b[pixel]) > PIXEL_TOLERANCE or abs(a[pixel + 1] - b[pixel + 1]) > PIXEL_TOLERANCE
                or abs(a[pixel + 2] - b[pixel + 2]) > PIXEL_TOLERANCE):
            differing += 1
    return differing / (width * height)


# --- The desktop ---------------------------------------------------------------------------------

class Desktop:
    """A virtual display with openbox, and the X tools run against it."""

    def __init__(self, work):
        self.work = work
        self.server = self.window_manager = None
        self.display = None

    def __enter__(self):
        try:
            self.server, self.display = start_virtual_display(300 + os.getpid() % 400, f"{SCREEN[0]}x{SCREEN[1]}x24")
        except RuntimeError as error:
            raise Failure(str(error)) from None
        self.window_manager = subprocess.Popen(["openbox"], env=self.environment(), stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
        time.sleep(1)
        return self

    def __exit__(self, *_):
        for process in (self.window_manager, self.server):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def environment(self, base=None):
        return dict(base if base is not None else os.environ, DISPLAY=self.display)

    def run(self, *command):
        done = subprocess.run(list(command), env=self.environment(), capture_output=True, text=True, timeout=60)
        return done.stdout

    def xdotool(self, *arguments):
        return self.run("xdotool", *[str(a) for a in arguments])

    def windows(self):
        """{id: title} of the visible, named windows."""
        found = {}
        for window in self.xdotool("search", "--onlyvisible", "--name", "").split():
            title = self.xdotool("getwindowname", window).strip()
            if title:
                found[int(window)] = title
        return found

    def wait_for_window(self, pattern, seconds=WINDOW_SECONDS, process=None):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for window, title in self.windows().items():
                if re.search(pattern, title):
                    return window
            if process is not None and process.poll() is not None:
                raise Failure(f"Ardour exited (status {process.returncode}) while a window matching {pattern!r} was awaited")
            time.sleep(0.5)
        shot = os.path.join(self.work, "no-window.png")
        self.run("import", "-window", "root", "-depth", "8", shot)
        raise Failure(f"no window matching {pattern!r} within {seconds} s; windows: {sorted(self.windows().values())}; "
                      f"the screen: {shot}")

    def geometry(self, window):
        """(x, y, width, height) of a window's inside on the screen."""
        info = self.run("xwininfo", "-id", str(window))
        value = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
        return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")

    def largest_descendant(self, window):
        """The largest window inside a window: the plug-in's own view inside the host's."""
        tree = self.run("xwininfo", "-tree", "-id", str(window))
        best, best_area = None, 0
        for match in re.finditer(r"^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+-?\d+\+-?\d+", tree, re.M):
            area = int(match.group(2)) * int(match.group(3))
            if area > best_area:
                best, best_area = int(match.group(1), 16), area
        if best is None:
            raise Failure(f"window {window} holds no view")
        return best

    def photograph(self, area, name):
        """A PPM picture of a screen area (x, y, width, height)."""
        x, y, width, height = area
        path = os.path.join(self.work, name + ".ppm")
        self.run("import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8", path)
        if not os.path.exists(path):
            raise Failure(f"no screenshot of {area}")
        return path


# --- Ardour --------------------------------------------------------------------------------------

class ArdourGui:
    """Ardour's GUI on the desktop, with the session and the private home of an ArdourHost."""

    def __init__(self, desktop, host, session_file):
        self.desktop, self.host, self.session_file = desktop, host, session_file
        self.process = None
        self.log = os.path.join(desktop.work, "ardour-gui.log")

    def write_configuration(self, vst3_folder):
        """What a user's first run leaves: the first-run wizard done, the Dummy backend shown and
        chosen (it starts with the session), the folder of the VST3 bundle to look in, and the
        warning about the locked-memory limit (Ardour 8 shows it where that limit is set) dismissed
        for good."""
        folder = os.path.join(self.host.environment["XDG_CONFIG_HOME"], self.host.name)
        os.makedirs(folder, exist_ok=True)
        open(os.path.join(folder, ".a" + self.host.name[len("ardour"):]), "w").close()
        with open(os.path.join(folder, "config"), "w", encoding="utf-8") as stream:
            stream.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="plugin-path-vst3" value="{vst3_folder}"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0"
               lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
""")
        # Where a user ticked "Do not show this window again" under the locked-memory warning.
        with open(os.path.join(folder, "instant.xml"), "w", encoding="utf-8") as stream:
            stream.write('<?xml version="1.0" encoding="UTF-8"?>\n<instant>\n  <no-memory-warning/>\n</instant>\n')

    def start(self):
        with open(self.log, "a", encoding="utf-8") as log:
            self.process = subprocess.Popen(["ardour", self.session_file], env=self.desktop.environment(self.host.environment),
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                            start_new_session=True)
        self.main_window = self.desktop.wait_for_window(r"^pedals - Ardour$", START_SECONDS, self.process)
        self.desktop.xdotool("windowmove", self.main_window, 0, 0)
        self.desktop.xdotool("windowsize", self.main_window, 1400, 760)
        time.sleep(SETTLE_SECONDS)

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def log_tail(self, lines=12):
        with open(self.log, encoding="utf-8", errors="replace") as stream:
            return "\n".join(stream.read().splitlines()[-lines:])

    def stop(self):
        if self.alive():
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()

    def quit(self):
        """Ctrl+Q in the main window; a clean exit is expected."""
        self.desktop.xdotool("windowactivate", "--sync", self.main_window)
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+q")
        try:
            self.process.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure(f"Ardour did not quit on Ctrl+Q; windows: {sorted(self.desktop.windows().values())}") from None

    def transport_area(self):
        """The main window's transport bar: its clocks and buttons move only while it rolls."""
        x, y, width, _ = self.desktop.geometry(self.main_window)
        return x, y + 40, min(width, 1100), 60

    def editor_pattern(self, format_name):
        return rf"^Pedal {format_name}: Caldrith Cinderhaul.*\[{format_name}\]"

    def place(self, window, column):
        """Below Ardour's own window and side by side, so that neither hides the mixer, the
        transport bar or the other."""
        self.desktop.xdotool("windowmove", window, 20 + 1300 * column, 800)
        time.sleep(SETTLE_SECONDS)

    def show_mixer(self):
        """Shows the mixer and returns where each strip's plug-in box is, left to right, relative to
        the main window. Alt+M swaps the editor and the mixer; a session saved with the mixer shown
        opens on it."""
        x, y, width, height = self.desktop.geometry(self.main_window)
        boxes = []
        for _ in range(2):
            self.desktop.xdotool("windowactivate", "--sync", self.main_window)
            self.desktop.xdotool("key", "--clearmodifiers", "alt+m")
            time.sleep(SETTLE_SECONDS * 2)
            boxes = plugin_boxes(read_ppm(self.desktop.photograph((x, y, width, height), "mixer")))
            if len(boxes) >= len(FORMATS):
                return boxes
        raise Failure(f"the mixer shows {len(boxes)} plug-in boxes, not one on each of the {len(FORMATS)} strips")

    def open_editors(self):
        """Shows the mixer (Alt+M) and double-clicks each strip's plug-in, as a user opens them.
        The plug-ins are the processor boxes in Ardour's plug-in red, one per strip, left to right.
        An editor left open when the session was saved Ardour opens again by itself."""
        windows = {}
        for column, format_name in enumerate(FORMATS):
            for window, title in self.desktop.windows().items():
                if re.search(self.editor_pattern(format_name), title):
                    print(f"{format_name}: Ardour reopened the editor with the session")
                    self.place(window, column)
                    windows[format_name] = window
        if len(windows) == len(FORMATS):
            return windows
        x, y, _, _ = self.desktop.geometry(self.main_window)
        boxes = self.show_mixer()
        for column, (format_name, (box_x, box_y)) in enumerate(zip(FORMATS, boxes)):
            if format_name in windows:
                continue
            self.desktop.xdotool("mousemove", x + box_x, y + box_y, "click", "--repeat", 2, "--delay", 80, 1)
            window = self.desktop.wait_for_window(self.editor_pattern(format_name))
            time.sleep(SETTLE_SECONDS)
            self.place(window, column)
            windows[format_name] = window
        return windows


def plugin_boxes(picture):
    """Where to click on each plug-in box: the middles of the red runs Ardour draws a plug-in's
    processor box with, one per strip, left to right."""
    width, height, pixels = picture
    runs = []
    for y in range(height):
        start = None
        for x in range(width + 1):
            red = False
            if x < width:
                r, g, b = pixels[3 * (y * width + x):3 * (y * width + x) + 3]
                red = 70 <= r <= 140 and g <= 64 and b <= 64 and r - g >= 35 and abs(g - b) <= 12
            if red and start is None:
                start = x
            elif not red and start is not None:
                if x - start >= 60:
                    runs.append((start, x, y))
                start = None
    boxes = []
    for start, end, y in runs:
        middle = (start + end) // 2
        if not any(abs(middle - bx) < 30 for bx, _ in boxes):
            boxes.append((middle, y + 4))
    return sorted(boxes)


# --- The checks ----------------------------------------------------------------------------------

def check_view(desktop, picture_program, window, label, failures):
    """The view inside the window against the editor's own drawing at the view's size. Returns the
    view's size."""
    view = desktop.largest_descendant(window)
    x, y, width, height = desktop.geometry(view)
    shown = read_ppm(desktop.photograph((x, y, width, height), label))
    reference_png = os.path.join(desktop.work, label + "-expected.png")
    drawn = subprocess.run([picture_program, str(width), str(height), reference_png], env=desktop.environment(),
                           capture_output=True, text=True, timeout=60)
    if drawn.returncode != 0:
        raise Failure(f"the editor picture program failed: {drawn.stderr.strip()}")
    reference_ppm = os.path.join(desktop.work, label + "-expected.ppm")
    subprocess.run(["convert", reference_png, "-depth", "8", reference_ppm], check=True, timeout=60)
    share = differing_share(shown, read_ppm(reference_ppm))
    print(f"{label}: the view is {width} x {height}; {100 * share:.2f} % of its pixels differ from the editor's own drawing")
    if share > DIFFERING_SHARE:
        failures.append(f"{label}: the {width} x {height} view is not the editor's own drawing at that size "
                        f"({100 * share:.1f} % of its pixels differ; see {label}.ppm and {label}-expected.png in {desktop.work})")
    return width, height


def resize_by_the_window_manager(desktop, picture_program, format_name, window, failures):
    desktop.xdotool("windowsize", window, *WINDOW_SHAPE)
    time.sleep(SETTLE_SECONDS)
    check_view(desktop, picture_program, window, f"{format_name}-window-{WINDOW_SHAPE[0]}x{WINDOW_SHAPE[1]}", failures)


def resize_by_the_grip(desktop, picture_program, format_name, window, failures):
    """Drags the corner grip at the view's bottom right; the view must keep the pedal's proportions."""
    view = desktop.largest_descendant(window)
    x, y, width, height = desktop.geometry(view)
    grip_x, grip_y = x + width - 5, y + height - 5
    desktop.xdotool("mousemove", grip_x, grip_y, "mousedown", 1)
    for step in range(1, 11):
        desktop.xdotool("mousemove", grip_x + GRIP_DRAG[0] * step // 10, grip_y + GRIP_DRAG[1] * step // 10)
        time.sleep(0.05)
    desktop.xdotool("mouseup", 1)
    time.sleep(SETTLE_SECONDS)
    width, height = check_view(desktop, picture_program, window, f"{format_name}-grip", failures)
    if abs(width / height - PEDAL_ASPECT) > ASPECT_TOLERANCE:
        failures.append(f"{format_name}: after the grip the view is {width} x {height}, not in the pedal's proportions")
    return width, height


def quality_menu_shows_and_closes(desktop, ardour, format_name, window, failures):
    """A right-click on the pedal's face shows its quality menu (JUCE's menus are windows named
    "menu"), which must stay until a button is pressed elsewhere: here on Ardour's title bar."""
    view = desktop.largest_descendant(window)
    x, y, width, height = desktop.geometry(view)
    desktop.xdotool("mousemove", x + width // 2, y + int(height * 0.38), "click", 3)
    if not wait_until(lambda: menu_shown(desktop), MENU_SECONDS):
        failures.append(f"{format_name}: a right-click on the pedal's face brought no quality menu")
        return
    time.sleep(SETTLE_SECONDS)
    if not menu_shown(desktop):
        failures.append(f"{format_name}: the quality menu closed by itself")
        return
    # A press held as long as a hand holds it: the menu looks for pressed buttons 20 times a second.
    main_x, main_y, main_width, _ = desktop.geometry(ardour.main_window)
    desktop.xdotool("mousemove", main_x + main_width // 2, main_y - 10, "mousedown", 1, "sleep", 0.15, "mouseup", 1)
    closed = wait_until(lambda: not menu_shown(desktop), MENU_SECONDS)
    print(f"{format_name}: the quality menu showed, stayed, and {'closed' if closed else 'did not close'} "
          "on a click on Ardour's window")
    if not closed:
        failures.append(f"{format_name}: the quality menu stayed open after a click on Ardour's window")


def space_rolls_the_transport(desktop, ardour, format_name, window, failures):
    """A click on the pedal's face, then Space: the transport must roll; Space again stops it."""
    view = desktop.largest_descendant(window)
    x, y, width, height = desktop.geometry(view)
    # The name plate: a part of the face with no control on it.
    desktop.xdotool("mousemove", x + width // 2, y + int(height * 0.38), "click", 1)
    time.sleep(0.5)
    before = read_ppm(desktop.photograph(ardour.transport_area(), f"{format_name}-transport-before"))
    desktop.xdotool("key", "space")
    time.sleep(2)
    after = read_ppm(desktop.photograph(ardour.transport_area(), f"{format_name}-transport-after"))
    rolled = differing_share(before, after) > 0
    print(f"{format_name}: after a click on the face, Space {'rolled' if rolled else 'did not roll'} Ardour's transport")
    if not rolled:
        failures.append(f"{format_name}: a click on the pedal's face kept Space from Ardour: the transport did not roll")
    else:
        desktop.xdotool("key", "space")
        time.sleep(1)


def preset_menu_button(bar):
    """Where the preset menu sits in the window's bar: the widest of Ardour's buttons after the
    first (the latency button at the left), found by their fill, lighter than the bar."""
    width, height, pixels = bar
    y = 8
    background = tuple(pixels[3 * (y * width + width - 1):3 * (y * width + width)])
    buttons, start = [], None
    for x in range(width + 1):
        inside = x < width and tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3]) > background
        if inside and start is None:
            start = x
        elif not inside and start is not None:
            buttons.append((start, x))
            start = None
    candidates = [button for button in buttons[1:] if button[1] - button[0] >= 40]
    if not candidates:
        return None
    start, end = max(candidates, key=lambda button: button[1] - button[0])
    return (start + end) // 2


def pick_preset(desktop, format_name, window, preset_names, wanted, failures, report=True):
    """A click on the preset menu in the window's bar, then the preset: Ardour lists the presets
    by name in alphabetical order, and the menu takes the arrow keys. The keys wait for the menu to
    show, and the pick is seen in the bar, whose button then names the preset; a click that brought
    no menu (a busy host) is tried again."""
    x, y, width, _ = desktop.geometry(window)
    bar_area = (x, y, width, BAR_HEIGHT)
    before = read_ppm(desktop.photograph(bar_area, f"{format_name}-bar"))
    button = preset_menu_button(before)
    if button is None:
        failures.append(f"{format_name}: no preset menu found in the window's bar (see {format_name}-bar.ppm)")
        return
    for _ in range(MENU_ATTEMPTS):
        shown = set(desktop.windows())
        desktop.xdotool("mousemove", x + button, y + BAR_HEIGHT // 2, "click", 1)
        if not wait_until(lambda: any(desktop.geometry(new)[3] >= PRESET_MENU_HEIGHT
                                      for new in set(desktop.windows()) - shown)):
            continue
        desktop.xdotool("key", *["Down"] * (sorted(preset_names).index(wanted) + 1), "Return")
        if wait_until(lambda: differing_share(before, read_ppm(desktop.photograph(bar_area, f"{format_name}-bar-picked"))) > 0):
            time.sleep(SETTLE_SECONDS)
            if report:
                print(f"{format_name}: picked {wanted!r} from Ardour's preset menu")
            return
    failures.append(f"{format_name}: Ardour's preset menu did not take {wanted!r} in {MENU_ATTEMPTS} tries "
                    f"(see {format_name}-bar.ppm and {format_name}-bar-picked.ppm)")


def menu_shown(desktop):
    """Whether a menu is shown: JUCE's and GTK's popup windows are both named "menu"."""
    return "menu" in desktop.windows().values()


def copy_vst3_presets(host, presets):
    """The factory presets' files where the install command puts them, in the host's private home."""
    folder = os.path.join(host.environment["HOME"], ".vst3", "presets", "Quorvane Audio", "Caldrith Cinderhaul")
    os.makedirs(folder)
    for preset in presets:
        shutil.copy(preset["vst3File"], folder)


def wait_until(condition, seconds=WINDOW_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def check_saved_preset(session_file, format_name, preset, failures):
    """The saved session: the plug-in's last preset is the one picked, unedited, and its controls
    hold the preset's values (a VST3 control normalised: the mode's three choices at 0, 0.5 and 1)."""
    with open(session_file, encoding="utf-8") as stream:
        session = stream.read()
    route = re.search(rf'<Route [^>]*name="Pedal {format_name}".*?</Route>', session, re.S)
    state = route and re.search(rf'<{format_name.lower()} ([^>]*)>', route.group(0))
    if not state:
        failures.append(f"{format_name}: the saved session holds no {format_name} plug-in state")
        return
    attributes = dict(re.findall(r'([\w-]+)="([^"]*)"', state.group(1)))
    if attributes.get("last-preset-label") != preset["name"] or attributes.get("parameter-changed-since-last-preset") != "0":
        failures.append(f"{format_name}: after picking {preset['name']!r} Ardour saved last-preset-label="
                        f"{attributes.get('last-preset-label')!r}, parameter-changed-since-last-preset="
                        f"{attributes.get('parameter-changed-since-last-preset')!r} (the preset shown as edited)")
    saved = {name: float(value) for name, value in
             re.findall(r'<Controllable name="([^"]+)" [^>]*value="([^"]+)"', route.group(0))}
    for label, parameter in zip(CONTROLS, PARAMETER_IDS):
        expected = preset["values"][parameter]
        if format_name == "VST3" and parameter == "mode":
            expected /= MODE_CHOICES - 1
        if label not in saved or abs(saved[label] - expected) > VALUE_TOLERANCE:
            failures.append(f"{format_name}: after picking {preset['name']!r} the session saved {label}="
                            f"{saved.get(label)}, not the preset's {expected}")


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    vst3_bundle, lv2_bundle, lv2_uri, picture_program, preset_listing = sys.argv[1:6]
    with open(preset_listing, encoding="utf-8") as listing:
        presets = json.load(listing)["presets"]
    preset_names = [preset["name"] for preset in presets]
    # A preset for each format, neither of them the first in the menu.
    picked = {"VST3": sorted(preset_names)[2], "LV2": sorted(preset_names)[5]}
    try:
        ardour_libraries()
    except RuntimeError as missing:
        return host_missing(str(missing))
    missing = required_tools_missing()
    if missing:
        return host_missing(f"{', '.join(missing)} not installed")

    work = tempfile.mkdtemp(prefix="cinderhaul-ardour-window-")
    host = ArdourHost(vst3_bundle)
    host.environment["LV2_PATH"] = os.path.dirname(os.path.abspath(lv2_bundle))
    failures = []
    try:
        copy_vst3_presets(host, presets)
        run, caches = host.scan()
        if not caches:
            raise Failure(f"Ardour's VST3 scanner cached nothing:\n{run.stdout[-1500:]}{run.stderr[-1500:]}")
        session_folder = os.path.join(host.folder, "session")
        run, results = host.run_lua("ardour_window_session.lua", session_folder=session_folder, lv2_uri=lv2_uri)
        if "made" not in results:
            raise Failure(f"the session was not made:\n{run.stdout[-2000:]}{run.stderr[-2000:]}")

        with Desktop(work) as desktop:
            ardour = ArdourGui(desktop, host, os.path.join(session_folder, "pedals.ardour"))
            ardour.write_configuration(os.path.dirname(os.path.abspath(vst3_bundle)))
            ardour.start()
            windows = ardour.open_editors()
            kept = {}
            for format_name, window in windows.items():
                check_view(desktop, picture_program, window, f"{format_name}-opened", failures)
                resize_by_the_window_manager(desktop, picture_program, format_name, window, failures)
                kept[format_name] = resize_by_the_grip(desktop, picture_program, format_name, window, failures)
            for format_name, window in windows.items():
                quality_menu_shows_and_closes(desktop, ardour, format_name, window, failures)
                space_rolls_the_transport(desktop, ardour, format_name, window, failures)
                pick_preset(desktop, format_name, window, preset_names, picked[format_name], failures)
            if not ardour.alive():
                raise Failure(f"Ardour exited:\n{ardour.log_tail()}")

            # Saved and opened again: each editor reopens at the size the grip gave it.
            desktop.xdotool("windowactivate", "--sync", ardour.main_window)
            desktop.xdotool("key", "--clearmodifiers", "ctrl+s")
            time.sleep(SETTLE_SECONDS)
            ardour.quit()
            for format_name in FORMATS:
                check_saved_preset(ardour.session_file, format_name,
                                   next(p for p in presets if p["name"] == picked[format_name]), failures)
            ardour.start()
            for format_name, window in ardour.open_editors().items():
                reopened = check_view(desktop, picture_program, window, f"{format_name}-reopened", failures)
                print(f"{format_name}: reopened at {reopened[0]} x {reopened[1]}, left at {kept[format_name][0]} x {kept[format_name][1]}")
                if abs(reopened[0] - kept[format_name][0]) > 2:
                    failures.append(f"{format_name}: the editor reopened {reopened[0]} wide, not at the {kept[format_name][0]} "
                                    "the user gave it before saving")
            ardour.quit()
    except Failure as failure:
        failures.append(str(failure))
    finally:
        host.remove()
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        print(f"(screenshots and Ardour's log are kept in {work})")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("In Ardour's window each editor is drawn whole and in proportion at every size, leaves the host its keys, "
          "takes a preset from Ardour's menu unedited and reopens at the size it was given")
    return 0


if __name__ == "__main__":
    sys.exit(main())
