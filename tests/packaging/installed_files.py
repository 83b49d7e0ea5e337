"""What an install lays out, relative to its prefix, for the install and package tests."""

import os


def expected_files(bin_dir, with_client, with_ui=False):
    files = [
        f"{bin_dir}/vorlane-agent",
        "share/applications/vorlane-agent.desktop",
        "share/icons/hicolor/scalable/apps/vorlane-agent.svg",
        "share/man/man1/vorlane-agent.1.gz",
        "share/bash-completion/completions/vorlane-agent",
        "lib/systemd/user/vorlane-agent.service",
    ]
    if with_ui:
        files += ["share/icons/hicolor/scalable/status/vorlane-agent-waiting.svg",
                  "share/icons/hicolor/scalable/status/vorlane-agent-connected.svg"]
    if with_client:
        files += [f"{bin_dir}/vorlane", "share/man/man1/vorlane.1.gz",
                  "share/bash-completion/completions/vorlane"]
    return files


def missing(prefix, files):
    return [f for f in files if not os.path.isfile(os.path.join(prefix, f))]
