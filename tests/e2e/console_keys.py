"""Types keys at the Windows build in the console that Wine makes of a pseudo-terminal, and
checks what the screen shows and the file it writes.

usage: console_keys.py WORKDIR EMULATOR PROGRAM DEFAULTS

Enter alone at the first question is told how to keep the default; a full-width 8 is no
number at any question (the console's code page would make it 8), and the notices quote it.
"""
import os
import pty
import re
import select
import shutil
import signal
import sys
import termios
import time

TIMEOUT = 60


def shown(screen):
    """What the screen shows, without the console's cursor moves and without spaces: Wine's
    console draws a space as a cursor move."""
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", screen)
    return text.replace(b" ", b"").replace(b"\r", b"").replace(b"\n", b"").decode("utf-8", "replace")


def main():
    workdir, emulator, program, defaults = sys.argv[1:5]
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    os.environ["LANG"] = "C.UTF-8"
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(workdir)
        os.execvp(emulator, [emulator, program])

    screen = b""
    deadline = time.monotonic() + TIMEOUT

    def read(until=None):
        """Reads the screen until it shows `until`, or to its end; False at the deadline."""
        nonlocal screen
        while until is None or until not in shown(screen):
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([terminal], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(terminal, 4096)
            except OSError:  # the program ended and closed the terminal
                chunk = b""
            if not chunk:
                return until is None
            screen += chunk
        return True

    failures = []
    steps = [
        ("管の近似（４以上）？", b""),
        ("torusdata:typeanumber,orCtrl+Z,thenEnter,tokeep24", b"\r"),
        (None, "８\r".encode()),
    ]
    def raw():
        """Waits until Wine's console reads the terminal raw, as it starts to once the program
        reads: keys typed before would be the terminal's own line (a CR made LF)."""
        while termios.tcgetattr(terminal)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                return
            time.sleep(0.05)

    for until, keys in steps:
        if keys:
            raw()
            os.write(terminal, keys)
        if not read(until):
            failures.append(f"the screen never showed {until or 'the end'}")
            os.kill(pid, signal.SIGKILL)
            break
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        failures.append(f"exit status {os.waitstatus_to_exitcode(status)}")

    text = shown(screen)
    for name, default in (("tubepoints", 24), ("ringpoints", 24), ("ringradius", 5)):
        notice = f'torusdata:"８"isnotanumber;{name}:{default}(thedefault)'
        if notice not in text:
            failures.append(f"no notice {notice}")
    if text.count("tokeep") != 1:
        failures.append("Enter alone was not told exactly once")
    try:
        with open(os.path.join(workdir, "torusdata.txt"), "rb") as written, open(defaults, "rb") as expected:
            if written.read() != expected.read():
                failures.append("torusdata.txt is not the default torus")
    except OSError as error:
        failures.append(str(error))
    if failures:
        print("\n".join(failures) + "\nscreen: " + text + "\nbytes: " + repr(screen))
        sys.exit(1)


main()
