"""`cmake --install` into a temporary prefix: the files land where a Linux desktop looks for
them, the installed binary runs and pairs end to end, the man pages render, the completion
loads, and the user unit names the installed binary and passes systemd's own check."""

import asyncio
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "e2e")]
from installed_files import expected_files, missing  # noqa: E402
import agent_pairing_e2e  # noqa: E402


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120, **kwargs)


def check_man_pages(prefix):
    for page in sorted(os.listdir(os.path.join(prefix, "share/man/man1"))):
        path = os.path.join(prefix, "share/man/man1", page)
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        shown = run("man", "--warnings", "-l", path, env=env)
        assert shown.returncode == 0, (page, shown.stderr)
        assert shown.stderr.strip() == "", (page, shown.stderr)
        assert "SYNOPSIS" in shown.stdout and "DESCRIPTION" in shown.stdout, page


def check_completions(prefix):
    folder = os.path.join(prefix, "share/bash-completion/completions")
    for command in sorted(os.listdir(folder)):
        script = (f"source '{os.path.join(folder, command)}'; complete -p {command}; "
                  f"COMP_WORDS=({command} ''); COMP_CWORD=1; "
                  f"$(complete -p {command} | sed -E 's/.*-F ([^ ]+).*/\\1/'); "
                  "printf '%s\\n' \"${COMPREPLY[@]}\"")
        done = run("bash", "-c", script)
        assert done.returncode == 0, (command, done.stderr)
        assert "--help" in done.stdout.split() or "connect" in done.stdout.split(), \
            (command, done.stdout)


def check_unit(prefix):
    unit = os.path.join(prefix, "lib/systemd/user/vorlane-agent.service")
    with open(unit) as f:
        text = f.read()
    agent = os.path.join(prefix, "bin/vorlane-agent")
    assert f"ExecStart={agent} --headless" in text, text
    assert "Restart=on-failure" in text, text
    # The remote shell must be able to use sudo.
    directives = [line.split("=", 1)[0] for line in text.splitlines() if "=" in line
                  and not line.startswith("#")]
    assert "NoNewPrivileges" not in directives, text
    if shutil.which("systemd-analyze"):
        # It also looks up the unit's Documentation= man page, so show it this prefix's.
        env = dict(os.environ, MANPATH=os.path.join(prefix, "share/man") + ":")
        verified = run("systemd-analyze", "verify", unit, env=env)
        problems = [line for line in (verified.stdout + verified.stderr).splitlines()
                    if "vorlane-agent.service" in line]
        assert verified.returncode == 0 and not problems, verified.stdout + verified.stderr
    else:
        print("systemd-analyze not installed: the unit's own check is skipped")


def check_desktop_entry(prefix):
    entry = os.path.join(prefix, "share/applications/vorlane-agent.desktop")
    with open(entry) as f:
        text = f.read()
    for line in ("Name=Vorlane Agent", "Icon=vorlane-agent", "Categories=Network;RemoteAccess;"):
        assert line in text.splitlines(), (line, text)
    if shutil.which("desktop-file-validate"):
        valid = run("desktop-file-validate", entry)
        assert valid.returncode == 0 and not valid.stdout.strip(), valid.stdout + valid.stderr


def check_autostart_repointed(agent, config_home):
    # A launch-at-login entry written by a build that was later deleted is pointed at the
    # installed binary when that binary starts, so login keeps working.
    folder = os.path.join(config_home, "autostart")
    os.makedirs(folder, exist_ok=True)
    entry = os.path.join(folder, "vorlane-agent.desktop")
    with open(entry, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Vorlane\n"
                "Exec=/nonexistent/build/bin/vorlane-agent\n")
    env = agent_pairing_e2e.agent_env(config_home)
    started = agent_pairing_e2e.RunningAgent(agent, env, agent_pairing_e2e.free_port())
    code, log = started.stop()
    assert code == 0, log
    with open(entry) as f:
        assert f"Exec={agent}\n" in f.read(), "autostart entry not repointed"


def main(cmake, build_dir, version, with_ui):
    prefix = tempfile.mkdtemp(prefix="vorlane-install-")
    config_home = tempfile.mkdtemp(prefix="vorlane-install-config-")
    try:
        done = run(cmake, "--install", build_dir, "--prefix", prefix)
        assert done.returncode == 0, done.stdout + done.stderr
        with_client = os.path.exists(os.path.join(build_dir, "bin", "vorlane"))
        lost = missing(prefix, expected_files("bin", with_client, with_ui == "1"))
        assert not lost, f"not installed: {lost}"

        agent = os.path.join(prefix, "bin", "vorlane-agent")
        shown = run(agent, "--version")
        assert shown.returncode == 0 and shown.stdout.strip() == f"vorlane-agent {version}", \
            shown.stdout + shown.stderr

        check_man_pages(prefix)
        check_completions(prefix)
        check_unit(prefix)
        check_desktop_entry(prefix)
        check_autostart_repointed(agent, config_home)

        # The installed binary pairs and serves exactly as the built one does.
        asyncio.run(agent_pairing_e2e.main(agent))
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(config_home, ignore_errors=True)


if __name__ == "__main__":
    main(*sys.argv[1:5])
    print("install e2e: ok")
