#!/usr/bin/env python3
"""The pedal's LV2 bundle in Audacity 3.2, a host we did not write, driven through its script pipe.

    audacity_lv2_test.py BUNDLE URI RENDERER

Audacity starts twice, under a virtual display and in a private home, with only the built bundle on
LV2_PATH. The first start registers the plug-in (Audacity tries every new plug-in in a child
process and writes what it found to pluginregistry.cfg); the second runs it: a 220 Hz tone is
generated at 48 kHz, exported dry, put through the pedal at each setting below and exported as
float WAV. The renderer then plays the dry tone through the pedal at the same settings, and the two
must agree sample for sample. Exits 77 when Audacity or its script pipe module is not installed.

Some Audacity releases do not always leave cleanly under a virtual display: Debian 13's 3.7.3 shows
its "Debug report" window after 'Exit:' now and then with no plug-in loaded at all; Debian 12's 3.2.4
leaves cleanly. So when Audacity does not exit, the same steps run again without the pedal (nothing
on LV2_PATH) as the control, up to CONTROL_RUNS times: only a failure to leave that the control
never shows fails the test, and the output says which case it was.
"""
import base64
import json
import math
import os
import queue
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from host_tools import host_missing, start_virtual_display  # noqa: E402

SAMPLE_RATE = 48000
TONE_HZ = 220
TONE_AMPLITUDE = 0.5
TONE_SECONDS = 2.0
SAME_TOLERANCE = 1e-6          # what float rounding may leave between two runs of the same arithmetic
DRIVEN_DIFFERENCE = 1e-2       # driven, the pedal's output sits far further than this from its input
CONTROL_NAMES = ["Boiler", "Pressure", "Firebox", "Draft", "Volume", "Mode", "Active"]
MODE_NAMES = ["bridge", "rail", "ship"]

# Each setting by name, as Audacity gets it (a user preset holding every control, by port name) and
# as the renderer is told it; controls left out keep their defaults in both.
SETTINGS = [
    ("Bridge at its defaults", {}),
    ("Rail driven hard and dark", {"Mode": 1, "Boiler": 0.8, "Pressure": 0.3, "Firebox": 0.65, "Draft": 0.2, "Volume": 0.45}),
    ("Ship light and bright", {"Mode": 2, "Boiler": 0.25, "Pressure": 0.75, "Firebox": 0.1, "Draft": 0.6, "Volume": 0.6}),
    ("Rail switched out", {"Mode": 1, "Boiler": 0.9, "Active": 0}),
]

REGISTRATION_SECONDS = 120     # Audacity's first start, with its plug-in search
PIPE_SECONDS = 60              # its second start, until the script pipe answers
COMMAND_SECONDS = 60
EXIT_SECONDS = 30
# Audacity 3.7.3 fails to leave now and then on its own (about two runs in three here, pedal or
# none), so one clean control run proves little; this many clean runs in a row do.
CONTROL_RUNS = 5

UID = os.getuid()
PIPE_TO_AUDACITY = f"/tmp/audacity_script_pipe.to.{UID}"
PIPE_FROM_AUDACITY = f"/tmp/audacity_script_pipe.from.{UID}"


class Failure(Exception):
    pass


def find_script_module(audacity):
    """mod-script-pipe, where Debian puts it beside Audacity's libraries."""
    prefix = os.path.dirname(os.path.dirname(os.path.realpath(audacity)))
    for library_folder in ("lib", "lib64", "lib/x86_64-linux-gnu"):
        module = os.path.join(prefix, library_folder, "audacity", "modules", "mod-script-pipe.so")
        if os.path.isfile(module):
            return module
    return None


def other_audacity_processes():
    """Audacity processes of this user: they share the one script pipe path."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/status", encoding="utf-8") as stream:
                status = dict(line.split(":", 1) for line in stream.read().splitlines() if ":" in line)
        except OSError:
            continue
        if (status.get("Name", "").strip() == "audacity" and int(status.get("Uid", "-1").split()[0]) == UID
                and not status.get("State", "").strip().startswith("Z")):
            found.append(int(entry))
    return found


def children_of(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children", encoding="utf-8") as stream:
            return [int(child) for child in stream.read().split()]
    except OSError:
        return []


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as stream:
            return stream.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return ""


# --- The private home and the two starts --------------------------------------------------------

class Audacity:
    """Audacity under its own Xvfb, in a home of its own; stopped and cleaned up on leaving."""

    def __init__(self, work, audacity, module, bundle):
        self.work, self.audacity, self.module = work, audacity, module
        self.home = os.path.join(work, "home")
        self.config_folder = os.path.join(self.home, ".config", "audacity")
        self.lv2_path = os.path.dirname(os.path.abspath(bundle))
        self.display_server, self.display, self.process, self.log = None, None, None, None
        self.log_path = os.path.join(work, "audacity.log")

    def __enter__(self):
        for folder in (self.config_folder, os.path.join(self.home, ".local", "share"), os.path.join(self.home, ".cache"),
                       os.path.join(self.home, ".local", "state"), os.path.join(self.home, "runtime"),
                       os.path.join(self.home, "projects")):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        self.display_server, self.display = start_display()
        return self

    def __exit__(self, *_):
        self.stop()
        # Audacity leaves its script pipe behind when it exits.
        if not other_audacity_processes():
            for path in (PIPE_TO_AUDACITY, PIPE_FROM_AUDACITY):
                if os.path.exists(path):
                    os.unlink(path)
        if self.display_server is not None:
            self.display_server.terminate()
            try:
                self.display_server.wait(10)
            except subprocess.TimeoutExpired:
                self.display_server.kill()
                self.display_server.wait()

    def write_preferences(self, script_pipe):
        """A fresh audacity.cfg: no welcome dialog, projects in the private home, 48 kHz, float WAV.

        Audacity loads the script module only when its recorded time matches the file's, in local
        time; Audacity runs in UTC here, so the stamp is the module's time in UTC.
        """
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(os.stat(self.module).st_mtime))
        with open(os.path.join(self.config_folder, "audacity.cfg"), "w", encoding="utf-8") as stream:
            stream.write(
                "PrefsVersion=1.1.1r1\n"
                # Without a version Audacity takes the file for an old one and brings back its welcome
                # dialog, which would hold every scripted command until someone closed it.
                "[Version]\nMajor=3\nMinor=2\nMicro=4\n"
                "[GUI]\nShowSplashScreen=0\n"
                f"[Directories]\nTempDir={os.path.join(self.home, 'projects')}\n"
                f"[SamplingRate]\nDefaultProjectSampleRate={SAMPLE_RATE}\n"
                # WAV export's encoding is a libsndfile subtype: 6 is 32-bit float.
                "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n"
                f"[Module]\nmod-script-pipe={1 if script_pipe else 0}\n"
                f"[ModulePath]\nmod-script-pipe={self.module}\n"
                f"[ModuleDateTime]\nmod-script-pipe={stamp}\n")

    def start(self, script_pipe):
        self.write_preferences(script_pipe)
        # A killed first start leaves its unsaved project behind, which the next would offer to recover.
        projects = os.path.join(self.home, "projects")
        shutil.rmtree(projects)
        os.makedirs(projects, mode=0o700)
        environment = dict(os.environ, HOME=self.home, TZ="UTC", DISPLAY=self.display, LV2_PATH=self.lv2_path,
                           XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                           XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                           XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                           XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
                           XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"),
                           NO_AT_BRIDGE="1")
        self.log = open(self.log_path, "a", encoding="utf-8")
        self.log.write(f"--- audacity, script pipe {'on' if script_pipe else 'off'}\n")
        self.log.flush()
        self.process = subprocess.Popen([self.audacity], env=environment, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        """Ends Audacity, with any child of it, if it is still running: the first start is ended so,
        the second only when it did not exit when asked."""
        if self.process is None:
            return
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process = None
        self.log.close()

    def registry(self):
        path = os.path.join(self.config_folder, "pluginregistry.cfg")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as stream:
            return stream.read()

    def windows(self):
        """The titles of the windows on the display: a dialog Audacity is waiting on shows here."""
        listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=dict(os.environ, DISPLAY=self.display),
                                capture_output=True, text=True)
        titles = []
        for window in listed.stdout.split():
            named = subprocess.run(["xdotool", "getwindowname", window], env=dict(os.environ, DISPLAY=self.display),
                                   capture_output=True, text=True)
            titles.append(named.stdout.strip() or "(untitled)")
        return titles

    def screenshot(self, name):
        path = os.path.join(self.work, name)
        subprocess.run(["import", "-display", self.display, "-window", "root", path], capture_output=True)
        return path if os.path.exists(path) else None

    def log_tail(self, lines=15):
        with open(self.log_path, encoding="utf-8", errors="replace") as stream:
            kept = [line for line in stream.read().splitlines() if "Gdk-CRITICAL" not in line and line.strip()]
        return "\n".join(kept[-lines:])


def start_display():
    try:
        return start_virtual_display(200 + os.getpid() % 500, "1280x1024x24")
    except RuntimeError as error:
        raise Failure(str(error)) from None


# --- Registration -------------------------------------------------------------------------------

def registry_entry(registry, uri):
    """The keys of the registry section whose Path is the pedal's URI."""
    for section in re.split(r"^\[", registry, flags=re.M):
        keys = dict(line.split("=", 1) for line in section.splitlines()[1:] if "=" in line)
        if keys.get("Path") == uri:
            return keys
    return None


def register(audacity, uri):
    """The first start, without the script pipe: Audacity's plug-in search runs in a child process
    that loads the same modules, and a script module there would replace the pipe the parent listens
    on. Returns the registry's entry for the pedal once the search is over."""
    audacity.start(script_pipe=False)
    deadline = time.monotonic() + REGISTRATION_SECONDS
    searched = False
    while time.monotonic() < deadline:
        if not audacity.running():
            raise Failure(f"Audacity quit while registering plug-ins:\n{audacity.log_tail()}")
        searching = [c for c in children_of(audacity.process.pid) if "--host" in command_line(c)]
        searched = searched or bool(searching)
        keys = registry_entry(audacity.registry(), uri)
        if keys is not None and not searching and "Valid" in keys:
            if keys["Valid"] != "1":
                time.sleep(2)   # for the notice Audacity shows about it
                keys["screenshot"] = audacity.screenshot("registration.png")
            audacity.stop()
            print(f"Audacity registered {uri}: " + ", ".join(f"{k}={keys[k]}" for k in ("Valid", "Enabled", "EffectType") if k in keys))
            return keys
        time.sleep(0.5)
    windows = audacity.windows()
    audacity.stop()
    raise Failure(f"Audacity did not register {uri} within {REGISTRATION_SECONDS} s "
                  f"({'its plug-in search ran' if searched else 'no plug-in search was seen'}; windows: {windows})")


# --- The script pipe ----------------------------------------------------------------------------

class ScriptPipe:
    """Audacity's script pipe, held open for the whole session.

    Audacity's end reads commands until the writer closes and then removes the pipe, so a connection
    per command races with it; one connection held for the session does not. Each reply is its text,
    a "BatchCommand finished:" line and a blank line. Opening blocks until Audacity opens its end,
    and a modal dialog holds every reply, so no wait here is for ever.
    """

    def __init__(self, audacity):
        self.audacity = audacity
        self.replies = queue.Queue()
        self.to_audacity = self.from_audacity = None
        opened = {}

        def open_both():
            opened["to"] = open(PIPE_TO_AUDACITY, "w", encoding="utf-8")
            opened["from"] = open(PIPE_FROM_AUDACITY, encoding="utf-8")

        opener = threading.Thread(target=open_both, daemon=True)
        opener.start()
        opener.join(PIPE_SECONDS)
        if opener.is_alive() or "from" not in opened:
            raise Failure(f"Audacity did not open its end of the script pipe within {PIPE_SECONDS} s")
        self.to_audacity, self.from_audacity = opened["to"], opened["from"]
        threading.Thread(target=self.read_replies, daemon=True).start()

    def read_replies(self):
        lines, status = [], None
        with self.from_audacity:
            for line in self.from_audacity:
                line = line.rstrip("\n")
                if status is not None and not line:
                    self.replies.put((status, "\n".join(lines).strip()))
                    lines, status = [], None
                elif line.startswith("BatchCommand finished:"):
                    status = line[len("BatchCommand finished:"):].strip()
                else:
                    lines.append(line)
        self.replies.put(("closed by Audacity", "\n".join(lines).strip()))

    def write(self, line):
        try:
            self.to_audacity.write(line + "\n")
            self.to_audacity.flush()
        except OSError as error:
            raise Failure(f"'{line}' could not be sent: {error}; Audacity's log ends:\n{self.audacity.log_tail()}") from None

    def reply(self, line, seconds):
        try:
            return self.replies.get(timeout=seconds)
        except queue.Empty:
            shot = self.audacity.screenshot("stuck.png")
            raise Failure(f"'{line}' got no reply within {seconds} s; windows on the display: {self.audacity.windows()}"
                          + (f"; screenshot {shot}" if shot else "")) from None

    def send(self, line, seconds=COMMAND_SECONDS):
        """The reply's text, raising unless Audacity reports the command done."""
        self.write(line)
        status, text = self.reply(line, seconds)
        if status != "OK":
            raise Failure(f"'{line}': {status}\n{text[-2000:]}")
        return text

    def wait_until_ready(self):
        """Until its project window is up, Audacity answers a command with a bare blank line. Asks for
        one command's description after another until one comes back, and takes replies up to that
        one, so that a late answer to an earlier ask is not read as the reply to what follows."""
        deadline = time.monotonic() + PIPE_SECONDS
        asked = ["Tone", "SelectTime", "SetProject", "NewMonoTrack", "Export2", "Help"]
        for attempt in range(1000):
            if time.monotonic() > deadline:
                raise Failure(f"Audacity answered no command within {PIPE_SECONDS} s; windows: {self.audacity.windows()}")
            command = asked[attempt % len(asked)]
            self.write(f"Help: Command={command}")
            try:
                while True:
                    status, text = self.replies.get(timeout=3)
                    if status == "OK" and f'"id":"{command}"' in text:
                        return
            except queue.Empty:
                continue

    def close(self):
        """Closes this end for writing; the reading end closes when Audacity closes its own (closing it
        here would wait on the reader, which waits on Audacity)."""
        if self.to_audacity is not None:
            try:
                self.to_audacity.close()
            except OSError:
                pass


def start_scripting(audacity):
    """The second start, with the script pipe; the pedal is registered now, so no search runs."""
    for path in (PIPE_TO_AUDACITY, PIPE_FROM_AUDACITY):
        if os.path.exists(path):
            os.unlink(path)   # left by an Audacity that has exited; none runs now
    audacity.start(script_pipe=True)
    deadline = time.monotonic() + PIPE_SECONDS
    while not (os.path.exists(PIPE_TO_AUDACITY) and os.path.exists(PIPE_FROM_AUDACITY)):
        if not audacity.running():
            raise Failure(f"Audacity quit on its second start:\n{audacity.log_tail()}")
        if time.monotonic() > deadline:
            raise Failure(f"Audacity opened no script pipe within {PIPE_SECONDS} s (is mod-script-pipe loaded?):\n"
                          f"{audacity.log_tail()}")
        time.sleep(0.1)
    searching = [command_line(c) for c in children_of(audacity.process.pid) if "--host" in command_line(c)]
    if searching:
        raise Failure(f"Audacity searched for plug-ins again on its second start ({searching}); that search "
                      "replaces the script pipe")
    pipe = ScriptPipe(audacity)
    pipe.wait_until_ready()
    return pipe


def effect_id(pipe, name):
    """The command that applies the effect Audacity registered under this name."""
    reply = pipe.send("GetInfo: Type=Commands Format=JSON")
    try:
        listed = json.loads(reply)
    except ValueError:
        raise Failure(f"Audacity's list of commands is not JSON: {reply[:200]}") from None
    ids = [entry["id"] for entry in listed if entry.get("name") == name]
    if len(ids) != 1:
        raise Failure(f"Audacity lists {len(ids)} commands named '{name}' among {len(listed)}")
    return ids[0]


# --- The pedal's controls and how Audacity is given them ---------------------------------------

def describe_plugin(bundle, uri):
    """The number of audio inputs, and every input control port's name, default and range, as lilv
    (which Audacity uses) reads them."""
    listed = subprocess.run(["lv2info", uri], env=dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(bundle))),
                            capture_output=True, text=True, timeout=60)
    if listed.returncode != 0:
        raise Failure(f"lv2info does not find {uri}: {listed.stderr.strip()}")
    audio_inputs, controls = 0, []
    for block in re.split(r"\n\tPort \d+:\n", listed.stdout)[1:]:
        if "lv2core#InputPort" not in block:
            continue
        if "lv2core#AudioPort" in block:
            audio_inputs += 1
        elif "lv2core#ControlPort" in block:
            field = {key: value.strip() for key, value in re.findall(r"^\t\t(\w+):\s*(.*)$", block, re.M)}
            controls.append({"name": field.get("Name", ""), "default": float(field.get("Default", "0")),
                             "minimum": float(field.get("Minimum", "0")), "maximum": float(field.get("Maximum", "1"))})
    return audio_inputs, controls


def write_user_presets(audacity, entry, controls):
    """Each setting as a user preset of the pedal's, in Audacity's pluginsettings.cfg.

    Audacity 3.2 runs an LV2 effect with the settings it last had whatever parameters its command
    names, but it does load a user preset named in the command. A preset must give every input
    control, host switches included, keyed by port name with spaces as underscores.
    """
    plugin = f"Effect_{entry.get('EffectFamily')}_{entry.get('Vendor')}_{entry.get('Symbol')}"
    group = "pluginsettings/base64\\:" + base64.b64encode(plugin.encode()).decode().replace("=", "\\=")
    lines = []
    for name, setting in SETTINGS:
        values = []
        for control in controls:
            value = setting.get(control["name"], control["default"])
            if not control["minimum"] <= value <= control["maximum"]:
                raise Failure(f"{name}: {control['name']}={value} is outside {control['minimum']}..{control['maximum']}")
            values.append(f'{control["name"].replace(" ", "_")}="{value:.9g}"')
        lines += [f"[{group}/private/UserPresets/{name}]", "Parameters=" + " ".join(values)]
    with open(os.path.join(audacity.config_folder, "pluginsettings.cfg"), "a", encoding="utf-8") as stream:
        stream.write("\n".join(lines) + "\n")


def renderer_arguments(setting, controls):
    by_name = {control["name"]: control["default"] for control in controls}
    arguments = []
    for name in CONTROL_NAMES:
        value = setting.get(name, by_name[name])
        if name == "Mode":
            arguments += ["--mode", MODE_NAMES[int(value)]]
        elif name == "Active":
            arguments += ["--active", "on" if value else "off"]
        else:
            arguments += [f"--{name.lower()}", f"{value:.9g}"]
    return arguments


# --- Float WAV files ----------------------------------------------------------------------------

def read_float_wav(path):
    """The channels of a 32-bit float WAV, and its rate; anything else is a failure."""
    with open(path, "rb") as stream:
        data = stream.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure(f"{path} is not a WAV file")
    position, form, samples = 12, None, None
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]   # the extensible header's subformat
            form = (tag, channels, rate, bits)
        elif chunk == b"data":
            samples = body
        position += 8 + size + (size & 1)
    if form is None or samples is None:
        raise Failure(f"{path} has no format or no data")
    tag, channels, rate, bits = form
    if (tag, bits) != (3, 32):
        raise Failure(f"{path} is not 32-bit float (format {tag}, {bits} bits)")
    values = struct.unpack(f"<{len(samples) // 4}f", samples)
    return [list(values[channel::channels]) for channel in range(channels)], rate


def write_float_wav(path, channels, rate):
    frames = len(channels[0])
    data = struct.pack(f"<{frames * len(channels)}f", *[channel[n] for n in range(frames) for channel in channels])
    form = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as stream:
        stream.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(form) + 8 + len(data)) + b"WAVE"
                     + b"fmt " + struct.pack("<I", len(form)) + form + b"data" + struct.pack("<I", len(data)) + data)


def largest_difference(first, second):
    return max((abs(a - b) for a, b in zip(first, second)), default=math.inf)


# --- The test -----------------------------------------------------------------------------------

def run_in_audacity(audacity, plugin_name, settings):
    """The tone, dry and through each setting (none for the control run, which has no pedal), exported
    from Audacity as float WAV files; then the project is saved and Audacity told to exit. Returns the
    files by setting, and None when Audacity left cleanly or else what it showed instead."""
    pipe = start_scripting(audacity)
    try:
        command_id = None
        if settings:
            command_id = effect_id(pipe, plugin_name)
            print(f"Audacity lists the pedal as the effect command {command_id}")
        pipe.send(f"SetProject: Rate={SAMPLE_RATE}")
        pipe.send("NewMonoTrack:")
        exported = {}
        for name, setting in [("dry", None)] + settings:
            # The tone is made afresh over the same two seconds each time, so each setting starts from it.
            pipe.send(f"SelectTime: Start=0 End={TONE_SECONDS} RelativeTo=ProjectStart")
            pipe.send(f"Tone: Frequency={TONE_HZ} Amplitude={TONE_AMPLITUDE} Waveform=Sine")
            if setting is not None:
                pipe.send(f'{command_id}: Use_Preset="User Preset:{name}"')
            path = os.path.join(audacity.work, f"audacity-{'control-' if not settings else ''}{len(exported)}.wav")
            pipe.send(f'Export2: Filename="{path}" NumChannels=1')
            exported[name] = path
        # Saved, the project closes without asking whether to keep it.
        pipe.send(f'SaveProject2: Filename="{os.path.join(audacity.home, "projects", "tone.aup3")}"')
        # No reply is awaited: an Audacity that fails on leaving may do so before it answers.
        pipe.write("Exit:")
    finally:
        pipe.close()
    try:
        audacity.process.wait(EXIT_SECONDS)
    except subprocess.TimeoutExpired:
        shot = audacity.screenshot(f"{'control-' if not settings else ''}exit.png")
        stuck = (f"it did not exit within {EXIT_SECONDS} s of 'Exit:' (windows: {audacity.windows()}"
                 + (f"; screenshot {shot}" if shot else "") + ")")
        audacity.stop()
        return exported, stuck
    if audacity.process.returncode != 0:
        return exported, f"it exited with status {audacity.process.returncode} after 'Exit:'"
    return exported, None


def audacity_version():
    listed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "audacity"], capture_output=True, text=True)
    return f"Audacity {listed.stdout.strip()}" if listed.returncode == 0 and listed.stdout.strip() else "this Audacity"


def leaving_without_the_pedal(audacity):
    """The control: the same steps in the same Audacity and home, with nothing on LV2_PATH, up to
    CONTROL_RUNS times, as Audacity's own failure to leave comes and goes. None when every run left
    cleanly, or else what the first that did not showed instead."""
    audacity.lv2_path = os.path.join(audacity.work, "no-plug-ins")
    os.makedirs(audacity.lv2_path, exist_ok=True)
    for run in range(1, CONTROL_RUNS + 1):
        _, stuck = run_in_audacity(audacity, None, [])
        if stuck is not None:
            return f"in control run {run} of {CONTROL_RUNS}, {stuck}"
    return None


def judge_leaving(audacity, stuck):
    """Raises unless Audacity left cleanly, or failed to leave without the pedal as well."""
    if stuck is None:
        return
    version = audacity_version()
    print(f"{version} with the pedal: {stuck}; running the same steps without the pedal as the control")
    try:
        control = leaving_without_the_pedal(audacity)
    except Failure as failure:
        raise Failure(f"with the pedal {stuck}; the control without it did not get that far: {failure}") from None
    if control is None:
        raise Failure(f"with the pedal {stuck}; without it the same steps ended with {version} exiting cleanly "
                      f"{CONTROL_RUNS} times out of {CONTROL_RUNS}, so the pedal kept it from leaving")
    print(f"{version} without the pedal: {control}. It fails to leave on its own, so that is not the pedal's "
          "failure; everything else was checked")


def render(renderer, source, target, arguments, aligned=True):
    rendered = subprocess.run([renderer, source, target, "--format", "float"] + (["--align"] if aligned else []) + arguments,
                              capture_output=True, text=True, timeout=120)
    if rendered.returncode != 0:
        raise Failure(f"the renderer failed ({' '.join(arguments)}): {rendered.stderr.strip()}")
    channels, _ = read_float_wav(target)
    return channels[0]


def renderer_latency(late, aligned):
    """How many samples the renderer's output comes later without --align than with it."""
    for latency in range(1, 257):
        if late[latency:] == aligned[:-latency]:
            return latency
    raise Failure("the renderer's output with --align is not its output without it, moved earlier")


def explain_difference(played, expected, at_defaults):
    """Where Audacity's output parts from the renderer's, and what that points to."""
    first = next(n for n, (a, b) in enumerate(zip(played, expected)) if abs(a - b) > SAME_TOLERANCE)
    largest = max(range(len(played)), key=lambda n: abs(played[n] - expected[n]))
    half_second = SAMPLE_RATE // 2
    story = (f"they part at sample {first} ({1000 * first / SAMPLE_RATE:.1f} ms), are furthest apart at sample {largest} "
             f"({abs(played[largest] - expected[largest]):.3g}) and over the last half second differ by at most "
             f"{largest_difference(played[-half_second:], expected[-half_second:]):.3g}")
    if at_defaults is not None and min(largest_difference(played, version) for version in at_defaults) <= SAME_TOLERANCE:
        story += "; Audacity's output is the pedal's at its defaults, so the preset did not reach it"
    return story


def compare(exported, renderer, audio_inputs, controls, work):
    """Audacity's output against the renderer's, setting by setting.

    Audacity 3.2 asks an LV2 effect for its latency from a variable its own port wiring has by then
    disconnected from the latency port, so it reads no latency and keeps the output as the plug-in
    gives it: late by the latency, the end of the selection cut off. That is the renderer's output
    without --align; a host that does line the latency up gives the renderer's output with it.
    Either way the samples must be the renderer's.
    """
    failures = []
    (dry,), rate = read_float_wav(exported["dry"])
    if rate != SAMPLE_RATE or len(dry) != round(TONE_SECONDS * SAMPLE_RATE):
        failures.append(f"the dry export has {len(dry)} samples at {rate} Hz, not {TONE_SECONDS} s at {SAMPLE_RATE} Hz")
    peak = max(abs(v) for v in dry)
    if abs(peak - TONE_AMPLITUDE) > 1e-3:
        failures.append(f"the dry tone peaks at {peak}, not {TONE_AMPLITUDE}")

    # Audacity plays a mono track into the pedal's first input and leaves any other silent; the
    # renderer is given the same, so that both run the same channels through the same arithmetic.
    renderer_input = os.path.join(work, "renderer-input.wav")
    write_float_wav(renderer_input, [dry] + [[0.0] * len(dry)] * (audio_inputs - 1), rate)

    def rendered(setting, label):
        arguments = renderer_arguments(setting, controls)
        return {"lined up": render(renderer, renderer_input, os.path.join(work, f"rendered-{label}.wav"), arguments),
                "late": render(renderer, renderer_input, os.path.join(work, f"rendered-{label}-late.wav"), arguments,
                               aligned=False)}

    at_defaults = rendered({}, "defaults")
    latency = renderer_latency(at_defaults["late"], at_defaults["lined up"])
    for index, (name, setting) in enumerate(SETTINGS):
        channels, played_rate = read_float_wav(exported[name])
        played = channels[0]
        expected = rendered(setting, str(index + 1))
        if played_rate != rate or len(channels) != 1 or len(played) != len(dry):
            failures.append(f"{name}: {len(channels)} channels of {len(played)} samples at {played_rate} Hz from Audacity, "
                            f"for {len(dry)} samples at {rate} Hz in")
            continue
        differences = {alignment: largest_difference(played, version) for alignment, version in expected.items()}
        alignment = min(differences, key=differences.get)
        difference = differences[alignment]
        print(f"{name}: Audacity's output is the renderer's "
              + (f"{latency} samples late, " if alignment == "late" else "lined up, ")
              + ("bit for bit" if difference == 0.0 else f"to within {difference:.3g}"))
        if difference > SAME_TOLERANCE:
            failures.append(f"{name}: Audacity's output is not the renderer's, lined up or {latency} samples late: "
                            + explain_difference(played, expected[alignment], at_defaults.values() if setting else None))
        moved = largest_difference(played, dry)
        if setting.get("Active", 1) and moved < DRIVEN_DIFFERENCE:
            failures.append(f"{name}: switched in, the pedal left the tone within {moved:.2g} of the dry one")
    return failures


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    bundle, uri, renderer = sys.argv[1:4]
    audacity_program = shutil.which("audacity")
    if audacity_program is None:
        return host_missing("Audacity is not installed (Debian's audacity package)")
    module = find_script_module(audacity_program)
    if module is None:
        return host_missing("Audacity's mod-script-pipe module is not installed")
    for tool in ("Xvfb", "xdotool", "lv2info"):
        if shutil.which(tool) is None:
            print(f"FAILED: {tool} is not installed (scripts/install-deps.sh installs it)")
            return 1
    if not os.path.isdir(bundle):
        print(f"FAILED: no bundle at {bundle}: build CaldrithCinderhaul_LV2 first")
        return 1
    running = other_audacity_processes()
    if running:
        print(f"FAILED: Audacity is already running (process {', '.join(map(str, running))}); every Audacity of a "
              f"user answers on the same script pipe, {PIPE_TO_AUDACITY}, so close it and run this again")
        return 1

    work = tempfile.mkdtemp(prefix="cinderhaul-audacity-")
    failures = []
    try:
        with Audacity(work, audacity_program, module, bundle) as audacity:
            entry = register(audacity, uri)
            if entry.get("Valid") != "1" or entry.get("Enabled") != "1":
                raise Failure(f"Audacity registered {uri} as unusable (Valid={entry.get('Valid')}, Enabled="
                              f"{entry.get('Enabled')}): its plug-in search could not make an instance of it"
                              + (f"; what it showed: {entry['screenshot']}" if entry.get("screenshot") else ""))
            if entry.get("EffectType") != "Process":
                raise Failure(f"Audacity registered {uri} as a {entry.get('EffectType')} effect, not one that processes audio")
            # Audacity knows an LV2 effect's settings only as its input control ports.
            audio_inputs, controls = describe_plugin(bundle, uri)
            names = [control["name"] for control in controls]
            missing = [name for name in CONTROL_NAMES if name not in names]
            if missing:
                raise Failure(f"the bundle has no input control port named {missing}; its input controls are {names}")
            write_user_presets(audacity, entry, controls)
            exported, stuck = run_in_audacity(audacity, entry.get("Name", ""), SETTINGS)
            failures = compare(exported, renderer, audio_inputs, controls, work)
            judge_leaving(audacity, stuck)
    except Failure as failure:
        failures.append(str(failure))
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        print(f"(Audacity's log, home and files are kept in {work})")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("Audacity runs the pedal at every setting exactly as the renderer does")
    return 0


if __name__ == "__main__":
    sys.exit(main())
