"""The Debian package as a person gets it: `cpack -G DEB` makes vorlane-agent_VERSION_amd64.deb
with Depends found from the binaries, lintian finds no error in it, and once installed into a
throwaway root its agent runs."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installed_files import expected_files, missing  # noqa: E402


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=240, **kwargs)


def control_fields(deb):
    info = run("dpkg-deb", "-f", deb)
    assert info.returncode == 0, info.stderr
    fields, key = {}, None
    for line in info.stdout.splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line
        elif ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    return fields


def main(cpack, build_dir, version, with_ui):
    for tool in ("dpkg-deb", "dpkg-shlibdeps", "lintian"):
        if not shutil.which(tool):
            print(f"{tool} not installed: skipping the package test")
            sys.exit(77)
    out = tempfile.mkdtemp(prefix="vorlane-deb-")
    try:
        made = run(cpack, "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                   "-B", out)
        assert made.returncode == 0, made.stdout + made.stderr
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        deb = os.path.join(out, debs[0])
        fields = control_fields(deb)
        name = fields["Package"]
        assert debs[0] == f"{name}_{version}_amd64.deb", debs[0]
        assert fields["Version"] == version and fields["Architecture"] == "amd64", fields

        # Depends comes from the binaries' own libraries, not from a hand-kept list.
        depends = [d.split()[0] for d in fields.get("Depends", "").split(",") if d.strip()]
        assert "libc6" in depends and "libstdc++6" in depends, depends
        x11 = "libx11-6" in depends
        assert x11 == (name == "vorlane-agent"), (name, depends)
        # The icons' plugin is named by hand, since no binary links it.
        assert ("libqt6svg6" in depends) == (with_ui == "1"), depends
        assert fields["Description"].splitlines()[0].strip(), fields

        listing = run("dpkg-deb", "-c", deb)
        assert listing.returncode == 0, listing.stderr
        paths = {re.sub(r"^\./usr/", "", line.split()[-1]) for line in listing.stdout.splitlines()}
        with_client = os.path.exists(os.path.join(build_dir, "bin", "vorlane"))
        lost = [f for f in expected_files("bin", with_client, with_ui == "1") if f not in paths]
        assert not lost, f"not in the package: {lost}"
        assert f"share/doc/{name}/copyright" in paths, sorted(paths)

        linted = run("lintian", "--fail-on", "error", "--tag-display-limit", "0", deb)
        errors = [line for line in linted.stdout.splitlines() if line.startswith("E:")]
        assert linted.returncode == 0 and not errors, linted.stdout + linted.stderr
        print(linted.stdout.strip() or "lintian: nothing to report")

        # A throwaway root with its own dpkg database; the libraries come from this machine.
        root = os.path.join(out, "root")
        for folder in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"):
            os.makedirs(os.path.join(root, folder))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        dpkg = ["dpkg", "--root", root, "--force-script-chrootless", "--no-triggers"]
        if os.geteuid() != 0:
            dpkg.append("--force-not-root")
        installed = run(*dpkg, "--force-depends", "-i", deb)
        assert installed.returncode == 0, installed.stdout + installed.stderr
        lost = missing(os.path.join(root, "usr"), expected_files("bin", with_client, with_ui == "1"))
        assert not lost, f"not installed by dpkg: {lost}"
        shown = run(os.path.join(root, "usr/bin/vorlane-agent"), "--version")
        assert shown.returncode == 0 and shown.stdout.strip() == f"vorlane-agent {version}", \
            shown.stdout + shown.stderr
        unit = os.path.join(root, "usr/lib/systemd/user/vorlane-agent.service")
        with open(unit) as f:
            assert "ExecStart=/usr/bin/vorlane-agent --headless" in f.read()
        removed = run(*dpkg, "--purge", name)
        assert removed.returncode == 0, removed.stdout + removed.stderr
        assert not os.path.exists(os.path.join(root, "usr/bin/vorlane-agent"))
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main(*sys.argv[1:5])
    print("debian package e2e: ok")
