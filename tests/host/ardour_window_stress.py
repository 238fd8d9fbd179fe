#!/usr/bin/env python3
"""Opens and closes the pedal's editors in Ardour's real GUI, over and over, as a restless user
would: a check run by hand, too long for the test command.

  ardour_window_stress.py <VST3 bundle> <LV2 bundle> <LV2 URI> <factory-presets.json> [cycles]   (default 200)

The session and desktop are the window test's (ardour_window_test.py): Ardour with openbox under
Xvfb, the pedal in each format on a track of its own. Each cycle, for the VST3 and then the LV2:
a double-click on the strip's plug-in opens its editor, a right-click on the face shows the quality
menu and a click elsewhere on the face dismisses it (twice), a factory preset is picked from the
preset menu in the window's bar (the next one each cycle), and the editor is closed by its title
bar's close button. Ardour must live
through every cycle; the first exit ends the run with the cycle, what Ardour printed last and
whether it was X's "BadWindow" error.
"""

import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ardour_host_test import ArdourHost  # noqa: E402
from ardour_window_test import (FORMATS, ArdourGui, Desktop, Failure, copy_vst3_presets, menu_shown,  # noqa: E402
                                pick_preset, wait_until)

PAUSE = 0.4
MENU_SECONDS = 10


def close_by_title_bar(desktop, window):
    """A click on the close button at the right end of openbox's title bar."""
    frame = desktop.run("xwininfo", "-frame", "-id", str(window))
    values = dict((key.strip(), value.strip()) for key, _, value in
                  (line.partition(":") for line in frame.splitlines()) if value)
    x, y, width, border, title = (int(values[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                                                 "Relative upper-left X", "Relative upper-left Y"))
    desktop.xdotool("mousemove", x + width + border - 12, y - title // 2, "click", 1)


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    vst3_bundle, lv2_bundle, lv2_uri, preset_listing = sys.argv[1:5]
    cycles = int(sys.argv[5]) if len(sys.argv) == 6 else 200
    with open(preset_listing, encoding="utf-8") as listing:
        presets = json.load(listing)["presets"]
    preset_names = sorted(preset["name"] for preset in presets)
    work = tempfile.mkdtemp(prefix="cinderhaul-ardour-stress-")
    host = ArdourHost(vst3_bundle)
    host.environment["LV2_PATH"] = os.path.dirname(os.path.abspath(lv2_bundle))
    try:
        copy_vst3_presets(host, presets)
        host.scan()
        session_folder = os.path.join(host.folder, "session")
        host.run_lua("ardour_window_session.lua", session_folder=session_folder, lv2_uri=lv2_uri)
        with Desktop(work) as desktop:
            ardour = ArdourGui(desktop, host, os.path.join(session_folder, "pedals.ardour"))
            ardour.write_configuration(os.path.dirname(os.path.abspath(vst3_bundle)))
            ardour.start()
            x, y, _, _ = desktop.geometry(ardour.main_window)
            boxes = ardour.show_mixer()
            started = time.monotonic()
            menus_missed = 0   # right-clicks whose menu did not show: counted, not fatal
            missed_where = []  # cycle/format/which right-click, for the report
            for cycle in range(1, cycles + 1):
                for format_name, (box_x, box_y) in zip(FORMATS, boxes):
                    desktop.xdotool("mousemove", x + box_x, y + box_y, "click", "--repeat", 2, "--delay", 80, 1)
                    window = desktop.wait_for_window(rf"^Pedal {format_name}: Caldrith Cinderhaul", process=ardour.process)
                    time.sleep(PAUSE)
                    view = desktop.largest_descendant(window)
                    view_x, view_y, view_width, view_height = desktop.geometry(view)
                    for attempt in range(2):
                        # The quality menu opens under the pointer; a click on the name plate above
                        # it dismisses it (the editor takes no keys, so Escape is Ardour's).
                        desktop.xdotool("mousemove", view_x + view_width // 2, view_y + view_height // 2, "click", 3)
                        shown = wait_until(lambda: menu_shown(desktop), MENU_SECONDS)
                        if not shown:
                            menus_missed += 1
                            missed_where.append(f"{cycle}/{format_name}/{'first' if attempt == 0 else 'second'}")
                            if len(missed_where) <= 3:
                                desktop.run("import", "-window", "root", "-depth", "8",
                                            os.path.join(work, f"no-menu-{len(missed_where)}.png"))
                        desktop.xdotool("mousemove", view_x + view_width // 2, view_y + int(view_height * 0.38), "click", 1)
                        wait_until(lambda: not menu_shown(desktop), MENU_SECONDS)
                    missed = []
                    pick_preset(desktop, format_name, window, preset_names, preset_names[cycle % len(preset_names)], missed,
                                report=False)
                    if missed:
                        raise Failure(f"cycle {cycle}: {missed[0]}")
                    close_by_title_bar(desktop, window)
                    deadline = time.monotonic() + 10
                    while window in desktop.windows() and ardour.alive():
                        if time.monotonic() > deadline:
                            raise Failure(f"cycle {cycle}: the {format_name} editor did not close by its title bar's button")
                        time.sleep(0.2)
                    if not ardour.alive():
                        log = ardour.log_tail(20)
                        print(f"Ardour exited in cycle {cycle} ({format_name}) after {time.monotonic() - started:.0f} s"
                              + ("; X's BadWindow error" if "BadWindow" in log else "") + f":\n{log}")
                        return 1
                if cycle % 10 == 0:
                    print(f"{cycle} cycles, Ardour still running ({time.monotonic() - started:.0f} s, "
                          f"{menus_missed} quality menus that did not show)", flush=True)
            print(f"Ardour lived through all {cycles} cycles of both editors ({time.monotonic() - started:.0f} s; "
                  f"{menus_missed} of {4 * cycles} quality menus did not show)")
            if missed_where:
                print(f"the right-clicks whose menu did not show (cycle/format/which): {', '.join(missed_where)}; "
                      f"the screen at the first ones: {work}/no-menu-*.png")
            ardour.stop()
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        host.remove()
    return 0


if __name__ == "__main__":
    sys.exit(main())
