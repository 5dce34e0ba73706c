"""Self-update against the loopback update server (tools/update_server.py):
the check, the download with progress, the signature, cancel, and the
restart that hands the package to the desktop's installer."""

import io
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

import update_server
from hxe2e import APP_URL, REPO, SERVICE, VERSION, ShellTestCase

NEW = "0.3.9"
NOTES = "Исправления и «новые» возможности"
DATE = "2026-12-14T19:56:36+03:00"

PREPARE = "Не удалось подготовить установщик: файл обновления повреждён или нет доступа к временному каталогу."
MANIFEST = "Сервер обновлений вернул непонятный ответ: манифест не разобрался. Попробуйте позже."
NETWORK = "Нет связи с сервером обновлений. Проверьте подключение к интернету и попробуйте ещё раз."
SIGNATURE = "Подпись обновления не совпала с ключом приложения. Установка отменена, установленная версия не тронута."
BUSY = "Установка уже идёт."
NOTHING = "Устанавливать нечего: сначала нажмите «Проверить обновление»."
NOT_DOWNLOADING = "Загрузка не идёт."
INSECURE = "Адрес сервера обновлений задан неверно: нужен https. Сообщите разработчику."


def make_deb(folder: Path, version: str, payload_bytes: int) -> Path:
    """A small real Debian package (dpkg-deb) with a payload of random bytes."""
    root = folder / f"pkg-{version}"
    (root / "DEBIAN").mkdir(parents=True)
    (root / "DEBIAN" / "control").write_text(
        f"Package: halvex-e2e\nVersion: {version}\nArchitecture: amd64\n"
        "Maintainer: e2e <e2e@localhost>\nDescription: update test package\n")
    (root / "opt" / "halvex-e2e").mkdir(parents=True)
    (root / "opt" / "halvex-e2e" / "payload.bin").write_bytes(os.urandom(payload_bytes))
    out = folder / f"halvex_{version}_amd64.deb"
    subprocess.run(["dpkg-deb", "--build", "-Znone", "--root-owner-group", str(root), str(out)],
                   check=True, stdout=subprocess.DEVNULL)
    return out


class UpdateTest(ShellTestCase):
    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.work = Path(tempfile.mkdtemp(prefix="hx-e2e-updates-"))
        cls.deb = make_deb(cls.work, NEW, 3 * 1024 * 1024)
        cls.folder = cls.s.updates.folder

    @classmethod
    def tearDownClass(cls) -> None:
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self) -> None:
        super().setUp()
        self.s.updates.reset()
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        self.drain_task()
        self.settle()
        # A check that finds no update drops whatever an earlier test left
        # (an offered update, a downloaded package).
        self.check()

    def settle(self) -> None:
        """Waits until the page has forwarded every event of earlier tests
        (they reach the harness a little after the shell emits them)."""
        deadline = time.monotonic() + 10
        seen = self.s.event_mark()
        while time.monotonic() < deadline:
            time.sleep(0.5)
            now = self.s.event_mark()
            if now == seen:
                return
            seen = now

    def drain_task(self) -> None:
        # A handle left from an earlier test's download stays until a cancel takes it.
        for _ in range(3):
            if not self.s.invoke("cancel_update_download").ok:
                return

    # ----------------------------------------------------------- helpers
    def publish(self, package: Path | None = None, **kw) -> bytes:
        package = package or self.deb
        kw.setdefault("notes", NOTES)
        kw.setdefault("pub_date", DATE)
        update_server.publish(self.folder, package, kw.pop("version", NEW), SERVICE, **kw)
        return (self.folder / "packages" / package.name).read_bytes()

    def check(self) -> dict:
        answer = self.s.invoke("check_for_updates", timeout_s=40)
        self.assertTrue(answer.ok, str(answer))
        return answer.value

    def check_fails(self) -> str:
        answer = self.s.invoke("check_for_updates", timeout_s=60)
        self.assertFalse(answer.ok, str(answer))
        return answer.error

    def download(self, timeout_s: float = 60) -> list[dict]:
        """install_update, then the events until "ready", a failure or a cancel."""
        mark = self.s.event_mark()
        answer = self.s.invoke("install_update")
        self.assertTrue(answer.ok and answer.value is None, str(answer))
        return self.wait_end(mark, timeout_s)

    def wait_end(self, mark: int, timeout_s: float) -> list[dict]:
        def done():
            evs = self.update_events(mark)
            for e in evs:
                if e["event"] != "update-progress" or e["payload"].get("phase") == "ready":
                    return evs
            return None
        return self.s._wait(done, timeout_s, "the end of the download")

    def update_events(self, mark: int) -> list[dict]:
        return [e for e in self.s.events(mark, self.s.page) if e["event"].startswith("update-")]

    def shell_output(self) -> str:
        out = self.s.root / "out" / f"halvex-{self.s.shell_runs}.log"
        return out.read_text(encoding="utf-8", errors="replace") if out.exists() else ""

    def download_after_check(self) -> list[dict]:
        self.check()
        return self.download()

    def assert_failed_download(self, message: str) -> None:
        self.check()
        events = self.download()
        last = events[-1]
        self.assertEqual(last["event"], "update-install-failed", events[-3:])
        self.assertEqual(last["payload"], {"message": message})
        self.assertFalse(any(e["payload"] and e["payload"].get("phase") == "ready" for e in events))
        self.s._wait(lambda: f"[updater] {message}" in self.shell_output(), 10, "the [updater] line")
        # The update taken by the download is gone: check again first.
        self.assertEqual(self.s.invoke("install_update").error, NOTHING)

    # ------------------------------------------------------------- check
    def test_no_update(self):
        self.assertEqual(self.check(), {
            "current": VERSION, "latest": VERSION, "available": False, "notes": None, "date": None,
            "pendingRestart": False, "pendingVersion": None})
        self.publish(version=VERSION)  # the running version is no update either
        self.assertFalse(self.check()["available"])

    def test_update_found_with_notes_and_date(self):
        self.publish()
        self.assertEqual(self.check(), {
            "current": VERSION, "latest": NEW, "available": True, "notes": NOTES, "date": DATE,
            "pendingRestart": False, "pendingVersion": None})
        req = self.s.updates.manifest_requests()[-1]
        self.assertEqual(req["path"], f"/updates/linux/x86_64/{VERSION}/")
        self.assertEqual(req["host"], "localhost")

    def test_manifest_without_date(self):
        self.publish(pub_date=None)
        result = self.check()
        self.assertTrue(result["available"])
        self.assertIsNone(result["date"])

    def test_first_endpoint_unreachable_falls_back_to_the_second_domain(self):
        self.publish()
        self.s.updates.drop_hosts = {"localhost"}
        self.assertTrue(self.check()["available"])
        hosts = [r["host"] for r in self.s.updates.manifest_requests()]
        self.assertEqual(hosts[-2:], ["localhost", "127.0.0.1"])

    def test_bad_manifest_404_and_500(self):
        update_server.write_manifest(self.folder, b"{\"version\": ")
        self.assertEqual(self.check_fails(), MANIFEST)
        update_server.write_manifest(self.folder, {"version": NEW, "platforms": {
            "windows-x86_64": {"url": f"{SERVICE}/packages/x", "signature": "x"}}})
        self.assertEqual(self.check_fails(), MANIFEST)
        # A package that could only be fetched over http is not offered.
        update_server.write_manifest(self.folder, {
            "version": NEW, "url": "http://localhost/packages/x", "signature": "x"})
        self.assertEqual(self.check_fails(), INSECURE)
        for status in (404, 500):
            self.s.updates.manifest_status = status
            self.assertEqual(self.check_fails(), NETWORK, status)
        self.assertEqual(self.s.invoke("install_update").error, NOTHING)

    # ---------------------------------------------------------- download
    def test_download_with_progress_then_ready(self):
        package = self.publish()
        self.check()
        events = self.download()
        progress = [e["payload"] for e in events if e["event"] == "update-progress"]
        pieces, ready = progress[:-1], progress[-1]
        self.assertEqual(ready, {"phase": "ready", "version": NEW, "downloaded": len(package),
                                 "total": len(package), "percent": 100})
        self.assertGreater(len(pieces), 3)
        received = [p["downloaded"] for p in pieces]
        self.assertEqual(received, sorted(received))
        self.assertEqual(received[-1], len(package))
        for p in pieces:
            self.assertEqual(p["phase"], "downloading")
            self.assertEqual(p["total"], len(package))
            self.assertEqual(p["percent"], min(100, p["downloaded"] * 100 // len(package)))
        self.assertEqual(self.s.updates.package_requests()[-1]["accept"], "application/octet-stream")
        # After the download has ended there is nothing to install until a check.
        self.assertEqual(self.s.invoke("install_update").error, NOTHING)
        # A later check sees the waiting package.
        result = self.check()
        self.assertEqual((result["pendingRestart"], result["pendingVersion"]), (True, NEW))
        # A cancel after the end answers null and leaves the package ready.
        self.assertTrue(self.s.invoke("cancel_update_download").ok)
        self.assertTrue(self.check()["pendingRestart"])
        # A check that finds no update drops it.
        update_server.remove_manifest(self.folder)
        self.assertFalse(self.check()["pendingRestart"])
        self.assertFalse(self.check()["pendingRestart"])

    def test_download_without_content_length(self):
        package = self.publish()
        self.s.updates.no_length = True
        self.check()
        events = self.download()
        progress = [e["payload"] for e in events if e["event"] == "update-progress"]
        for p in progress[:-1]:
            self.assertEqual((p["phase"], p["total"], p["percent"]), ("downloading", 0, 0))
        self.assertEqual(progress[-1], {"phase": "ready", "version": NEW, "downloaded": len(package),
                                        "total": len(package), "percent": 100})

    def test_tampered_package(self):
        package = self.publish()
        tampered = bytearray(package)
        tampered[len(tampered) // 2] ^= 0xFF
        (self.folder / "packages" / self.deb.name).write_bytes(bytes(tampered))
        self.assert_failed_download(SIGNATURE)

    def test_truncated_package(self):
        package = self.publish()
        (self.folder / "packages" / self.deb.name).write_bytes(package[:-1000])
        self.assert_failed_download(SIGNATURE)

    def test_package_signed_with_another_key(self):
        keys = self.work / "other-key"
        keys.mkdir(exist_ok=True)
        if not (keys / "k.key").exists():
            subprocess.run(["minisign", "-G", "-W", "-p", str(keys / "k.pub"), "-s", str(keys / "k.key")],
                           check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.publish(secret_key=keys / "k.key")
        self.assert_failed_download(SIGNATURE)

    def test_package_404_and_500(self):
        self.publish()
        for status in (404, 500):
            self.s.updates.package_status = status
            self.assert_failed_download(NETWORK)

    def test_redirects_are_followed_on_https_up_to_five(self):
        package = self.publish()
        manifest_file = self.folder / "updates" / "linux" / "x86_64" / "manifest.json"

        def offer(path: str) -> None:
            manifest = json.loads(manifest_file.read_text(encoding="utf-8"))
            manifest["platforms"]["linux-x86_64-deb"]["url"] = f"{SERVICE}/{path}/packages/{self.deb.name}"
            update_server.write_manifest(self.folder, manifest)

        offer("redirect/5")
        events = self.download_after_check()
        self.assertEqual(events[-1]["payload"]["phase"], "ready", events[-3:])
        self.assertEqual(events[-1]["payload"]["downloaded"], len(package))
        for path, message in (("redirect/6", NETWORK), ("redirect/http", INSECURE)):
            with self.subTest(path=path):
                offer(path)
                self.assert_failed_download(message)
        # Neither refused chain reached the package itself.
        self.assertEqual(len(self.s.updates.package_requests()), 1)

    def test_a_package_signed_with_the_release_tool_is_offered_and_verified(self):
        subprocess.run([str(REPO / "tools" / "sign-update.sh"), "--key", str(update_server.DEV_KEY),
                        "--package", str(self.deb), "--version", NEW, "--base-url", SERVICE,
                        "--folder", str(self.folder), "--notes", NOTES, "--date", DATE],
                       check=True, stdout=subprocess.DEVNULL)
        result = self.check()
        self.assertEqual((result["available"], result["latest"], result["notes"], result["date"]),
                         (True, NEW, NOTES, DATE))
        events = self.download()
        self.assertEqual(events[-1]["payload"]["phase"], "ready", events[-3:])
        # Without a key the tool refuses to sign at all.
        refused = subprocess.run([str(REPO / "tools" / "sign-update.sh"), "--package", str(self.deb),
                                  "--version", NEW, "--base-url", SERVICE, "--folder", str(self.folder)],
                                 capture_output=True, text=True)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("--key", refused.stderr)

    def test_stalled_download_cancels_at_once(self):
        self.publish()
        self.s.updates.stall_after = 200 * 1024
        self.check()
        mark = self.s.event_mark()
        self.assertTrue(self.s.invoke("install_update").ok)
        self.s._wait(lambda: [e for e in self.update_events(mark)
                              if e["payload"] and e["payload"].get("downloaded") == 200 * 1024],
                     30, "the download up to the stall")
        # A second install while the first runs is refused and changes nothing.
        self.assertEqual(self.s.invoke("install_update").error, BUSY)
        started = time.monotonic()
        answer = self.s.invoke("cancel_update_download")
        self.assertTrue(answer.ok and answer.value is None, str(answer))
        self.assertLess(time.monotonic() - started, 2.0)
        cancelled = self.s.wait_events(mark, "update-cancelled", 1, 5)
        self.assertEqual(len(cancelled), 1)
        self.assertIsNone(cancelled[0]["payload"])
        # The task ended: the busy mark is clear, a new check and install work.
        self.s.updates.reset()
        self.publish()
        self.check()
        events = self.download()
        self.assertEqual(events[-1]["payload"]["phase"], "ready")
        names = [e["event"] for e in self.update_events(mark)]
        self.assertNotIn("update-install-failed", names)
        self.assertEqual(self.s.invoke("cancel_update_download").ok, True)
        self.assertEqual(self.s.invoke("cancel_update_download").error, NOT_DOWNLOADING)

    def test_cancel_right_after_install(self):
        self.publish()
        self.s.updates.stall_after = 0
        self.check()
        mark = self.s.event_mark()
        self.assertTrue(self.s.invoke("install_update").ok)
        self.assertTrue(self.s.invoke("cancel_update_download").ok)
        self.assertEqual(len(self.s.wait_events(mark, "update-cancelled", 1, 5)), 1)
        self.s.updates.reset()
        self.publish()
        self.check()
        self.assertEqual(self.download()[-1]["payload"]["phase"], "ready")

    # --------------------------------------------------------------- demo
    def test_demo_update_panel_checks_downloads_and_offers_the_restart(self):
        self.publish()
        self.s.updates.piece_delay_s = 0.05  # slow enough to see the bar move and cancel
        result = self.s.js("""
            const $ = (id) => document.getElementById(id);
            const until = async (probe, what) => {
              const start = Date.now();
              while (!probe()) {
                if (Date.now() - start > 30000) throw new Error("timed out waiting for " + what);
                await new Promise((done) => setTimeout(done, 50));
              }
            };
            $("upd-check").click();
            await until(() => !$("upd-install").disabled, "the offer");
            const offer = { latest: $("upd-latest").textContent, notes: $("upd-notes").textContent,
                            date: $("upd-date").textContent, status: $("upd-status").textContent };
            $("upd-install").click();
            await until(() => !$("upd-cancel").disabled && $("upd-progress").value > 0, "progress");
            $("upd-cancel").click();
            await until(() => $("upd-status").textContent === "Загрузка отменена.", "the cancel");
            $("upd-check").click();
            await until(() => !$("upd-install").disabled, "the second offer");
            $("upd-install").click();
            await until(() => $("upd-status").textContent.includes("скачана"), "the ready package");
            return { offer, bar: $("upd-progress").value, status: $("upd-status").textContent,
                     restart: $("upd-restart").textContent, restartEnabled: !$("upd-restart").disabled };
        """, timeout_s=90)
        self.assertEqual(result["offer"]["latest"], NEW)
        self.assertEqual(result["offer"]["notes"], NOTES)
        self.assertEqual(result["offer"]["date"], DATE)
        self.assertEqual(result["offer"]["status"], f"Доступна версия {NEW}.")
        self.assertEqual(result["bar"], 100)
        self.assertTrue(result["status"].startswith(f"Версия {NEW} скачана и проверена"), result["status"])
        self.assertEqual((result["restart"], result["restartEnabled"]), ("Перезапустить и установить", True))

    # ----------------------------------------------------------- restart
    def test_restart_hands_the_deb_to_the_installer_and_exits_0(self):
        package = self.publish()
        self.check()
        self.assertEqual(self.download()[-1]["payload"]["phase"], "ready")
        before = len(self.s.installed_packages())
        shell = self.s.shell
        self.s.leave_page("hx.invoke('restart_app', {})")
        self.assertEqual(shell.wait(30), 0)
        handed = self.s._wait(lambda: self.s.installed_packages()[before:], 15, "the installer's record")
        path, folder_mode, file_mode = handed[0]
        self.assertTrue(path.endswith(f"/halvex_{NEW}_amd64.deb"), path)
        self.assertEqual((folder_mode, file_mode), ("700", "600"))
        copy = self.s.root / "out" / "installed" / f"{before}.deb"
        self.assertEqual(copy.read_bytes(), package)

    def test_restart_unpacks_a_zip_holding_the_deb(self):
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w") as z:
            z.writestr("README.txt", "not the installer")
            z.write(self.deb, self.deb.name)
        archive = self.work / f"halvex_{NEW}_amd64.zip"
        archive.write_bytes(data.getvalue())
        self.publish(archive)
        self.check()
        self.assertEqual(self.download()[-1]["payload"]["phase"], "ready")
        before = len(self.s.installed_packages())
        shell = self.s.shell
        self.s.leave_page("hx.invoke('restart_app', {})")
        self.assertEqual(shell.wait(30), 0)
        self.s._wait(lambda: self.s.installed_packages()[before:], 15, "the installer's record")
        copy = self.s.root / "out" / "installed" / f"{before}.deb"
        self.assertEqual(copy.read_bytes(), self.deb.read_bytes())

    def test_restart_with_a_package_of_no_known_kind_keeps_it(self):
        other = self.work / "halvex-0.3.9.tar"
        other.write_bytes(b"not an installer\n" * 100)
        self.publish(other)
        self.check()
        self.assertEqual(self.download()[-1]["payload"]["phase"], "ready")
        for _ in range(2):  # the package stays for another attempt
            mark = self.s.event_mark()
            answer = self.s.invoke("restart_app")
            self.assertEqual(answer.error, PREPARE)
            failed = self.s.wait_events(mark, "update-install-failed", 1, 5)
            self.assertEqual(failed[0]["payload"], {"message": PREPARE})
        self.assertIn(f"[updater] установщик не запустился: {PREPARE}", self.shell_output())
        self.assertTrue(self.s.shell_alive())
        self.assertTrue(self.check()["pendingRestart"])

    def test_restart_without_a_package_starts_a_new_shell(self):
        old = self.s.shell
        since = len(self.s.state.hellos)
        self.s.leave_page("hx.invoke('restart_app', {})")
        self.assertEqual(old.wait(30), 0)
        hello = self.s.wait_hello(since, lambda h: h.get("target") == "top" and h["href"] == APP_URL,
                                  90, "the restarted shell's page")
        self.s.adopt_restarted_shell(old.pid)
        self.s.page = hello["page"]
        self.assertTrue(self.s.invoke("host:app_name").ok)


if __name__ == "__main__":
    unittest.main()
