"""The QR code `vorlane-agent pair` prints, as a person photographs it: rendered by a real xterm
under a private Xvfb, at a bitmap and a TrueType font, screenshot with ImageMagick's import,
and decoded with zbarimg to the very link `pair` prints. Skips (77) without those tools."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from agent_harness import agent_env
from display_servers import Xvfb

# xterm's default bitmap font, and a TrueType one at sizes whose glyph edges fall between pixels.
FONTS = {
    "fixed": [],
    "dejavu-9": ["-fa", "DejaVu Sans Mono", "-fs", "9"],
    "dejavu-11": ["-fa", "DejaVu Sans Mono", "-fs", "11"],
    "dejavu-14": ["-fa", "DejaVu Sans Mono", "-fs", "14"],
}


def printed_links(binary, env):
    """The app's link and the browser's, each of which `pair` prints with its own code."""
    out = subprocess.run([binary, "pair"], env=env, capture_output=True, text=True, timeout=30,
                         check=True).stdout
    # The links with a code under them: the app's and the encrypted browser link (the plain one
    # beside it is text only).
    return sorted(l.strip() for l in out.splitlines() if l.startswith(("vorlane://", "https://")))


def screenshot_of_pair(binary, env, display, font, work):
    done = os.path.join(work, "done")
    shot = os.path.join(work, f"pair-{font}.png")
    # A UTF-8 terminal, as every desktop starts it.
    xenv = dict(env, DISPLAY=display, LC_ALL="C.UTF-8")
    # The command stays open after `pair` so the window keeps its contents for the screenshot.
    script = f'"{binary}" pair; touch "{done}"; sleep 60'
    xterm = subprocess.Popen(["xterm", "-u8", "-geometry", "140x70+0+0", *FONTS[font], "-e", "sh", "-c",
                              script], env=xenv, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(done):
            assert xterm.poll() is None, f"xterm ({font}) exited"
            assert time.monotonic() < deadline, f"pair did not finish in xterm ({font})"
            time.sleep(0.1)
        time.sleep(0.5)  # let xterm draw what it has read
        subprocess.run(["import", "-display", display, "-window", "root", shot], check=True,
                       timeout=30)
    finally:
        xterm.kill()
        xterm.wait()
        if os.path.exists(done):
            os.unlink(done)
    return shot


def main(binary):
    for tool in ("Xvfb", "xterm", "import", "zbarimg"):
        if not shutil.which(tool):
            print(f"{tool} is not installed: skipping")
            sys.exit(77)
    work = tempfile.mkdtemp(prefix="vorlane-qr-xterm-")
    xvfb = Xvfb(1600, 2000)  # room for both codes at the largest font
    try:
        env = agent_env(work)
        links = printed_links(binary, env)
        assert len(links) == 2, links
        failures = []
        for font in FONTS:
            shot = screenshot_of_pair(binary, env, xvfb.display, font, work)
            decoded = subprocess.run(["zbarimg", "--raw", "-q", shot], capture_output=True,
                                     text=True, timeout=30)
            keep = os.environ.get("VORLANE_SCREENSHOT_DIR")
            if keep:
                shutil.copy(shot, keep)
            if sorted(decoded.stdout.split()) != links:
                failures.append(f"{font}: read {decoded.stdout.strip()!r}")
        assert not failures, f"expected {links!r}; " + "; ".join(failures)
    finally:
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
    print("pair QR code in xterm e2e: ok")
