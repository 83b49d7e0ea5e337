"""End to end: files to and from the built agent, spoken by an independent WebSocket client and
by the `vorlane` client (send, fetch, ls), in a home folder of the test's own.

Usage: files_e2e.py <path to vorlane-agent> <path to vorlane>
"""

import asyncio
import json
import os
import pty
import select
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from agent_harness import Agent, Phone

AGENT = None
VORLANE = None

PTY_OUTPUT, PTY_INPUT = 1, 2
UPLOAD, DOWNLOAD = 10, 11
AGENT_REFUSED = 247


def data(id, chunk):
    return struct.pack(">I", id) + chunk


class FilesPhone(Phone):
    """A phone that asked for the "files" extension, and collects what the agent sends."""

    @classmethod
    async def open(cls, port, token, features=("files",)):
        phone = await cls.connect(port)
        message = {"type": "auth", "token": token, "client_name": "files e2e"}
        if features is not None:
            message["features"] = list(features)
        await phone.send(**message)
        phone.hello = await phone.next_text()
        await phone.next_text()  # status
        return phone

    async def reply(self, id, *types, timeout=10):
        """The next "files" message for `id` of one of `types`; files_error raises."""
        while True:
            message = await self.next_text(timeout)
            if message.get("id") != id:
                continue
            if message["type"] in types:
                return message
            if message["type"] == "files_error":
                raise AssertionError(message["message"])

    async def error(self, id, timeout=10):
        while True:
            message = await self.next_text(timeout)
            if message.get("id") == id and message["type"] == "files_error":
                return message["message"]
            assert message["type"] not in ("files_upload_done", "files_download_end"), message

    async def upload(self, id, name, contents, folder=None):
        request = {"type": "files_upload", "id": id, "name": name, "size": len(contents)}
        if folder is not None:
            request["folder"] = folder
        await self.send(**request)
        await self.reply(id, "files_upload_ready")
        for at in range(0, len(contents), 128 * 1024):
            await self.send_binary(UPLOAD, data(id, contents[at:at + 128 * 1024]))
        return (await self.reply(id, "files_upload_done"))["path"]

    async def download(self, id, path, meanwhile=None, pause=0):
        """The file's bytes, and the control messages and shell output that arrived before its
        end; `meanwhile` runs once the download has started, and each frame is followed by
        `pause` seconds of not reading (a slow phone)."""
        await self.send(type="files_download", id=id, path=path)
        start = await self.reply(id, "files_download_start")
        if meanwhile:
            await meanwhile()
        received, others, shell = bytearray(), [], b""
        while True:
            message = await asyncio.wait_for(self.ws.recv(), 20)
            if isinstance(message, bytes):
                if message[0] == PTY_OUTPUT:
                    shell += message[1:]
                    continue
                assert message[0] == DOWNLOAD, message[:8]
                assert struct.unpack(">I", message[1:5])[0] == id
                received += message[5:]
                if pause:
                    await asyncio.sleep(pause)
                continue
            message = json.loads(message)
            if message.get("id") == id and message["type"] == "files_download_end":
                assert message["size"] == len(received) == start["size"], (message, len(received))
                return bytes(received), others, shell
            if message.get("id") == id and message["type"] == "files_error":
                raise AssertionError(message["message"])
            others.append(message)


def wait_until(predicate, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class FilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="vorlane-files-home-")
        cls.agent = Agent(AGENT)
        cls.agent.env["HOME"] = cls.home
        cls.agent.env.pop("XDG_DOWNLOAD_DIR", None)
        cls.token = cls.agent.token()
        cls.agent.start()

    @classmethod
    def tearDownClass(cls):
        cls.agent.cleanup()
        shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=self.home)

    def run_phone(self, body, features=("files",)):
        async def go():
            phone = await FilesPhone.open(self.agent.port, self.token, features)
            try:
                return await body(phone)
            finally:
                await phone.close()
        return asyncio.run(go())

    def names(self, folder=None):
        return sorted(os.listdir(folder or self.folder))

    def test_a_phone_that_asks_for_nothing_sees_no_files(self):
        async def body(phone):
            self.assertNotIn("features", phone.hello)
            await phone.send(type="files_list", id=1)
            return await phone.next_text()
        self.assertEqual(self.run_phone(body, features=None),
                         {"type": "error", "message": 'Bad message: unknownType("files_list")'})

    def test_listing_goes_into_folders_relative_to_home(self):
        os.mkdir(os.path.join(self.folder, "Photos"))
        with open(os.path.join(self.folder, "notes.txt"), "w") as f:
            f.write("12345")
        relative = os.path.basename(self.folder)

        async def body(phone):
            await phone.send(type="files_list", id=1, path=relative)
            listing = await phone.reply(1, "files_listing")
            await phone.send(type="files_list", id=2, path=relative + "/Photos/..")
            again = await phone.reply(2, "files_listing")
            await phone.send(type="files_list", id=3, path=relative + "/missing")
            return listing, again, await phone.error(3)
        listing, again, missing = self.run_phone(body)
        self.assertEqual(listing["path"], self.folder)
        self.assertEqual([(e["name"], e["kind"], e["size"]) for e in listing["entries"]],
                         [("Photos", "folder", 0), ("notes.txt", "file", 5)])
        self.assertEqual(again["path"], self.folder)
        self.assertIn("No such file or directory", missing)

    def test_uploads_never_overwrite_and_land_in_downloads_by_default(self):
        async def body(phone):
            first = await phone.upload(1, "photo.jpg", b"one", folder=self.folder)
            second = await phone.upload(2, "photo.jpg", b"two" * 100000, folder=self.folder)
            default = await phone.upload(3, "a.txt", b"", folder=None)
            return first, second, default
        first, second, default = self.run_phone(body)
        self.assertEqual(first, os.path.join(self.folder, "photo.jpg"))
        self.assertEqual(second, os.path.join(self.folder, "photo (1).jpg"))
        self.assertEqual(default, os.path.join(self.home, "Downloads", "a.txt"))
        with open(second, "rb") as f:
            self.assertEqual(f.read(), b"two" * 100000)
        self.assertEqual(self.names(), ["photo (1).jpg", "photo.jpg"])

    def test_names_that_would_leave_the_folder_are_refused(self):
        async def body(phone):
            reasons = []
            for id, name in enumerate(["", ".", "..", "../escape", "a/b", "a\0b"], start=1):
                await phone.send(type="files_upload", id=id, name=name, size=1, folder=self.folder)
                reasons.append(await phone.error(id))
            return reasons
        for reason in self.run_phone(body):
            self.assertTrue(reason.startswith("A file name cannot"), reason)
        self.assertEqual(self.names(), [])
        self.assertNotIn("escape", os.listdir(self.home))

    def test_uploads_run_side_by_side_and_an_id_under_way_is_refused(self):
        a, b = os.urandom(600000), os.urandom(500000)

        async def body(phone):
            for id, name, size in ((1, "a", len(a)), (2, "b", len(b))):
                await phone.send(type="files_upload", id=id, name=name, size=size, folder=self.folder)
                await phone.reply(id, "files_upload_ready")
            await phone.send(type="files_upload", id=1, name="c", size=1, folder=self.folder)
            refused = await phone.error(1)
            for at in range(0, 600000, 100000):
                await phone.send_binary(UPLOAD, data(1, a[at:at + 100000]))
                await phone.send_binary(UPLOAD, data(2, b[at:at + 100000]))
            done = {}
            while len(done) < 2:
                message = await phone.next_text()
                if message["type"] == "files_upload_done":
                    done[message["id"]] = message
            return refused, [done[1], done[2]]
        refused, done = self.run_phone(body)
        self.assertIn("already under way", refused)
        self.assertEqual([d["size"] for d in done], [len(a), len(b)])
        for name, contents in (("a", a), ("b", b)):
            with open(os.path.join(self.folder, name), "rb") as f:
                self.assertEqual(f.read(), contents)
        self.assertEqual(self.names(), ["a", "b"])

    def test_a_cancelled_or_dropped_upload_leaves_nothing(self):
        async def cancel(phone):
            await phone.send(type="files_upload", id=1, name="big", size=10 << 20, folder=self.folder)
            await phone.reply(1, "files_upload_ready")
            await phone.send_binary(UPLOAD, data(1, b"x" * 65536))
            await phone.send(type="files_cancel", id=1)
            await phone.reply(1, "files_cancelled")
            # Late frames of the cancelled upload go nowhere.
            await phone.send_binary(UPLOAD, data(1, b"x" * 65536))
            await phone.send(type="ping")
            while (await phone.next_text())["type"] != "pong":
                pass
        self.run_phone(cancel)
        self.assertEqual(self.names(), [])

        async def drop(phone):
            await phone.send(type="files_upload", id=1, name="big", size=10 << 20, folder=self.folder)
            await phone.reply(1, "files_upload_ready")
            await phone.send_binary(UPLOAD, data(1, b"x" * 65536))
        self.run_phone(drop)
        self.assertTrue(wait_until(lambda: self.names() == []), self.names())

    def test_downloads_and_what_cannot_be_downloaded(self):
        contents = os.urandom(300000)
        with open(os.path.join(self.folder, "f.bin"), "wb") as f:
            f.write(contents)
        os.mkfifo(os.path.join(self.folder, "pipe"))

        async def body(phone):
            got, _, _ = await phone.download(1, os.path.join(self.folder, "f.bin"))
            reasons = []
            for id, name in enumerate(["", "pipe", "missing"], start=2):
                await phone.send(type="files_download", id=id, path=os.path.join(self.folder, name))
                reasons.append(await phone.error(id))
            await phone.send(type="files_download", id=9, path="/dev/null")
            reasons.append(await phone.error(9))
            return got, reasons
        got, reasons = self.run_phone(body)
        self.assertEqual(got, contents)
        self.assertIn("Is a directory", reasons[0])
        self.assertIn("Not a regular file", reasons[1])
        self.assertIn("No such file or directory", reasons[2])
        self.assertIn("Not a regular file", reasons[3])

    def test_unreadable_download_gives_permission_denied(self):
        if os.geteuid() == 0:
            self.skipTest("root reads every file")
        path = os.path.join(self.folder, "secret")
        with open(path, "w") as f:
            f.write("x")
        os.chmod(path, 0)

        async def body(phone):
            await phone.send(type="files_download", id=1, path=path)
            return await phone.error(1)
        self.assertIn("Permission denied", self.run_phone(body))

    def test_a_ping_and_the_shell_are_answered_while_a_large_download_runs(self):
        path = os.path.join(self.folder, "large.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(1 << 20) * 64)

        async def body(phone):
            await phone.send(type="pty_open", cols=80, rows=24)
            # The shell is up before the download starts, so its echo can only be late if the
            # download holds it back.
            await phone.send_binary(PTY_INPUT, b"echo ready-$((6*7))\n")
            shell = b""
            while b"ready-42" not in shell:
                shell += (await phone.next_binary(10))[1:]

            async def meanwhile():
                await phone.send(type="ping")
                await phone.send_binary(PTY_INPUT, b"echo typed-$((6*7))\n")
            # A phone slower than the disk: the download fills what the agent lets it queue.
            return await phone.download(1, path, meanwhile, pause=0.003)
        got, before_end, shell = self.run_phone(body)
        self.assertEqual(len(got), 64 << 20)
        self.assertIn("pong", [m["type"] for m in before_end])
        self.assertIn(b"typed-42", shell)

    def test_a_full_disk_is_a_clear_error(self):
        small = os.path.join(self.folder, "small")
        os.mkdir(small)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", small],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stderr.strip())
        try:
            async def body(phone):
                await phone.send(type="files_upload", id=1, name="big", size=4 << 20, folder=small)
                return await phone.error(1)
            reason = self.run_phone(body)
            self.assertIn("No space left on device", reason)
            self.assertEqual(self.names(small), [])
        finally:
            subprocess.run(["umount", "-l", small], check=False)

    # ---- the command-line client

    def cli(self, *args, **kwargs):
        env = dict(os.environ)
        env["VORLANE_TOKEN"] = self.token
        env["XDG_CONFIG_HOME"] = self.folder
        return subprocess.run([VORLANE, args[0], f"127.0.0.1:{self.agent.port}", *args[1:]],
                              capture_output=True, timeout=60, env=env, **kwargs)

    def test_cli_send_fetch_and_ls(self):
        local = tempfile.mkdtemp()
        try:
            photo = os.path.join(local, "photo.jpg")
            with open(photo, "wb") as f:
                f.write(os.urandom(1 << 20) + b"end")
            target = os.path.join(self.folder, "in")
            os.mkdir(target)
            sent = self.cli("send", photo, photo, "--to", target)
            self.assertEqual(sent.returncode, 0, sent.stderr)
            self.assertEqual(sent.stdout.decode().splitlines(),
                             [os.path.join(target, "photo.jpg"), os.path.join(target, "photo (1).jpg")])
            self.assertEqual(sent.stderr, b"")  # no terminal: no progress bar

            listed = self.cli("ls", target)
            self.assertEqual(listed.returncode, 0, listed.stderr)
            self.assertEqual([line.split("  ")[-1] for line in listed.stdout.decode().splitlines()],
                             ["photo (1).jpg", "photo.jpg"])

            fetched = self.cli("fetch", os.path.join(target, "photo (1).jpg"), os.path.join(local, "back"))
            self.assertEqual(fetched.returncode, 0, fetched.stderr)
            with open(photo, "rb") as a, open(os.path.join(local, "back"), "rb") as b:
                self.assertEqual(a.read(), b.read())
            to_stdout = self.cli("fetch", os.path.join(target, "photo.jpg"), "-")
            self.assertEqual(len(to_stdout.stdout), (1 << 20) + 3)
            # Into a folder, under the file's own name.
            self.assertEqual(self.cli("fetch", os.path.join(target, "photo.jpg"), local).returncode, 0)
            self.assertIn("photo.jpg", os.listdir(local))

            # A wrong command line is refused before anything connects.
            self.assertEqual(self.cli("ls", target, "--to", local).returncode, 240)
            self.assertEqual(self.cli("send").returncode, 240)

            # Refused, and nothing written locally.
            missing = self.cli("fetch", os.path.join(target, "nothing"), os.path.join(local, "nothing"))
            self.assertEqual(missing.returncode, AGENT_REFUSED)
            self.assertIn(b"No such file or directory", missing.stderr)
            folder = self.cli("fetch", target, os.path.join(local, "folder"))
            self.assertEqual(folder.returncode, AGENT_REFUSED)
            self.assertIn(b"Is a directory", folder.stderr)
            self.assertEqual(sorted(os.listdir(local)), ["back", "photo.jpg"])
        finally:
            shutil.rmtree(local, ignore_errors=True)

    def test_cli_send_defaults_to_the_download_folder_and_draws_progress_on_a_terminal(self):
        local = tempfile.mkdtemp()
        try:
            big = os.path.join(local, "big.bin")
            with open(big, "wb") as f:
                f.write(os.urandom(1 << 20) * 24)
            env = dict(os.environ, VORLANE_TOKEN=self.token, XDG_CONFIG_HOME=self.folder)
            # stderr on a terminal, stdout on a pipe.
            controller, terminal = pty.openpty()
            proc = subprocess.Popen([VORLANE, "send", f"127.0.0.1:{self.agent.port}", big],
                                    stdout=subprocess.PIPE, stderr=terminal, env=env)
            os.close(terminal)
            drawn = b""
            while True:
                ready, _, _ = select.select([controller], [], [], 30)
                if not ready:
                    break
                try:
                    chunk = os.read(controller, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                drawn += chunk
            out, _ = proc.communicate(timeout=30)
            os.close(controller)
            self.assertEqual(proc.returncode, 0, drawn)
            landed = out.decode().strip()
            self.assertEqual(os.path.dirname(landed), os.path.join(self.home, "Downloads"))
            self.assertTrue(os.path.basename(landed).startswith("big"))
            self.assertEqual(os.path.getsize(landed), 24 << 20)
            self.assertIn(b"big.bin [", drawn)
            self.assertIn(b"100%", drawn)
            self.assertTrue(drawn.endswith(b"\r\x1b[K"), drawn[-40:])
        finally:
            shutil.rmtree(local, ignore_errors=True)


class FilesPageTest(unittest.TestCase):
    """The page's Files tab in headless Chromium against a headless agent."""

    @classmethod
    def setUpClass(cls):
        try:
            import browser_e2e
        except ImportError as error:
            raise unittest.SkipTest(f"the browser suite cannot load: {error}")
        if browser_e2e.webdriver is None or None in browser_e2e.chromium_paths():
            raise unittest.SkipTest("chromium, chromedriver or python3-selenium is missing")
        from selenium.webdriver.common.by import By
        cls.By = By
        browser_e2e.AGENT, browser_e2e.ARTIFACTS = AGENT, ARTIFACTS
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.page = browser_e2e.PageTest()
        cls.home = tempfile.mkdtemp(prefix="vorlane-files-page-")
        os.makedirs(os.path.join(cls.home, "Docs"))
        os.makedirs(os.path.join(cls.home, "Photos"))
        with open(os.path.join(cls.home, "Docs", "report.txt"), "w") as f:
            f.write("quarterly numbers\n")
        cls.agent = Agent(AGENT)
        cls.agent.env["HOME"] = cls.home
        cls.link, _ = browser_e2e.pair_browser_link(cls.agent)
        cls.agent.start()
        cls.profile = tempfile.mkdtemp(prefix="vorlane-chromium-")
        cls.downloads = tempfile.mkdtemp(prefix="vorlane-browser-downloads-")
        cls.local = tempfile.mkdtemp(prefix="vorlane-browser-uploads-")
        cls.driver = browser_e2e.start_chromium(cls.profile)
        cls.page.driver = cls.driver
        cls.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                   {"behavior": "allow", "downloadPath": cls.downloads})

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.agent.cleanup()
        for folder in (cls.profile, cls.home, cls.downloads, cls.local):
            shutil.rmtree(folder, ignore_errors=True)

    def js(self, script, *args):
        return self.page.js(script, *args)

    def wait_js(self, script, *args, timeout=15, message=""):
        from selenium.webdriver.support.ui import WebDriverWait
        WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(
            lambda d: d.execute_script(script, *args), message or script)

    def entries(self):
        return self.js("return [...document.querySelectorAll('#files-list .entry .name')]"
                       ".map((e) => e.textContent)")

    def wait_entries(self, names):
        self.wait_js(f"return JSON.stringify([...document.querySelectorAll('#files-list .entry .name')]"
                     f".map((e) => e.textContent)) === {json.dumps(json.dumps(names, separators=(',', ':')))}",
                     message=f"the folder never showed {names}")

    def click_entry(self, name):
        self.js("[...document.querySelectorAll('#files-list .entry')]"
                ".find((e) => e.querySelector('.name').textContent === arguments[0]).click()", name)

    def transfer_state(self, name):
        return self.js("const row = [...document.querySelectorAll('.transfer')]"
                       ".find((r) => r.querySelector('.name').textContent.endsWith(' ' + arguments[0]));"
                       "return row ? row.querySelector('.state').textContent : null", name)

    def wait_transfer(self, name, start, timeout=30):
        try:
            self.wait_js("const row = [...document.querySelectorAll('.transfer')]"
                         ".find((r) => r.querySelector('.name').textContent.endsWith(' ' + arguments[0]));"
                         "return row && row.querySelector('.state').textContent.startsWith(arguments[1])",
                         name, start, timeout=timeout)
        except Exception:
            self.fail(f"{name} never reached {start!r}; it says {self.transfer_state(name)!r}")

    def pick(self, path):
        self.driver.find_element(self.By.ID, "files-picker").send_keys(path)

    def test_files_tab_lists_downloads_uploads_and_cancels(self):
        self.driver.get(self.link)
        self.page.wait_connected()
        self.wait_js("return !document.getElementById('tab-files').hidden",
                     message="no Files tab on a connection granted files")
        self.driver.find_element(self.By.ID, "tab-files").click()
        self.wait_entries(["Docs", "Photos"])
        self.assertEqual(self.js("return document.getElementById('files-path').title"), self.home)

        # Into a folder and back.
        self.click_entry("Docs")
        self.wait_entries(["report.txt"])
        self.driver.find_element(self.By.ID, "files-up").click()
        self.wait_entries(["Docs", "Photos"])
        self.click_entry("Docs")
        self.wait_entries(["report.txt"])

        # A download lands through the browser's own download.
        self.click_entry("report.txt")
        self.wait_transfer("report.txt", "Downloaded")
        saved = os.path.join(self.downloads, "report.txt")
        self.assertTrue(wait_until(lambda: os.path.exists(saved)), os.listdir(self.downloads))
        with open(saved) as f:
            self.assertEqual(f.read(), "quarterly numbers\n")

        # Uploads from the picker, into the folder shown, never over a file that is there.
        photo = os.path.join(self.local, "photo.jpg")
        with open(photo, "wb") as f:
            f.write(os.urandom(3 << 20))
        docs = os.path.join(self.home, "Docs")
        self.pick(photo)
        self.wait_transfer("photo.jpg", "Saved as photo.jpg")
        self.pick(photo)
        self.wait_js("return document.querySelectorAll('.transfer.done').length === 3")
        self.assertEqual(self.transfer_state("photo.jpg"), "Saved as photo (1).jpg")
        self.assertEqual(self.js("return document.querySelector('.transfer .state').title"),
                         os.path.join(docs, "photo (1).jpg"))
        with open(photo, "rb") as a, open(os.path.join(docs, "photo (1).jpg"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.wait_entries(["photo (1).jpg", "photo.jpg", "report.txt"])

        # Dropped on the tab.
        self.js("""
            const data = new DataTransfer();
            data.items.add(new File(['dropped on the page'], 'dropped.txt'));
            const panel = document.getElementById('panel-files');
            panel.dispatchEvent(new DragEvent('dragover', {dataTransfer: data, bubbles: true, cancelable: true}));
            panel.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));
        """)
        self.wait_transfer("dropped.txt", "Saved as dropped.txt")
        with open(os.path.join(docs, "dropped.txt")) as f:
            self.assertEqual(f.read(), "dropped on the page")

        # Cancelled while under way: the row says so and the folder keeps nothing of it.
        big = os.path.join(self.local, "big.bin")
        with open(big, "wb") as f:
            f.truncate(512 << 20)
        self.pick(big)
        self.wait_js("const row = [...document.querySelectorAll('.transfer')].find((r) => "
                     "r.querySelector('.name').textContent.endsWith(' big.bin'));"
                     "return row && row.querySelector('progress').value > 0",
                     message="the large upload never started")
        self.js("[...document.querySelectorAll('.transfer')].find((r) => r.querySelector('.name')"
                ".textContent.endsWith(' big.bin')).querySelector('.cancel').click()")
        self.wait_transfer("big.bin", "Cancelled")
        self.assertTrue(wait_until(lambda: sorted(os.listdir(docs)) ==
                                   ["dropped.txt", "photo (1).jpg", "photo.jpg", "report.txt"]),
                        os.listdir(docs))
        # A finished row's button takes it away.
        rows = self.js("return document.querySelectorAll('.transfer').length")
        self.js("document.querySelector('.transfer.done .cancel').click()")
        self.assertEqual(self.js("return document.querySelectorAll('.transfer').length"), rows - 1)

        # As a person sees it, on a phone and on a desktop.
        self.page.as_phone()
        time.sleep(0.3)
        self.page.shoot("files-phone.png")
        self.driver.find_element(self.By.ID, "files-up").click()
        self.wait_entries(["Docs", "Photos"])
        self.page.shoot("files-phone-home.png")
        self.click_entry("Docs")
        self.wait_entries(["dropped.txt", "photo (1).jpg", "photo.jpg", "report.txt"])
        self.page.as_desktop()
        self.driver.set_window_size(1280, 800)
        time.sleep(0.3)
        self.page.shoot("files-desktop.png")
        self.assertEqual(self.page.accessibility_faults("files tab"), [])


if __name__ == "__main__":
    AGENT, VORLANE = sys.argv[1], sys.argv[2]
    ARTIFACTS = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="vorlane-files-shots-")
    unittest.main(argv=sys.argv[:1], verbosity=2)
