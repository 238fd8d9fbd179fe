"""What the Python host tests share: the test command's rule for a missing host, and a virtual
display of a test's own."""
import os
import subprocess

SKIPPED = 77   # ctest's SKIP_RETURN_CODE for the host tests


def host_missing(reason):
    """A skip when run by hand; in the test command, which installs every host, a failure."""
    if os.environ.get("CINDERHAUL_REQUIRE_HOSTS") == "1":
        print(f"FAILED: {reason}, and the test command requires every host (scripts/install-deps.sh tests installs it)")
        return 1
    print(f"SKIPPED: {reason}")
    return SKIPPED


def start_virtual_display(first, screen):
    """An Xvfb of its own at the first free number from `first` on, away from :0 (where a program
    given no display looks, and would lose its display when this one closes) and from the numbers
    xvfb-run starts at. A number another server holds makes Xvfb quit, and the next is tried;
    -displayfd tells when the server is ready. Returns (server, ":N"); raises RuntimeError."""
    for number in range(first, first + 50):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        reader, writer = os.pipe()
        server = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(writer), "-screen", "0", screen,
                                   "-nolisten", "tcp"], pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        with os.fdopen(reader, "rb") as ready:
            announced = ready.readline().strip()   # empty when the server quits
        if announced == str(number).encode():
            return server, f":{number}"
        server.kill()
        server.wait()
    raise RuntimeError(f"Xvfb did not start on any display from :{first} to :{first + 49}")
