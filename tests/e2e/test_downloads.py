"""Downloads: the trusted top page's go through the save dialog; a frame
from another origin cannot drop a file anywhere."""

import json
import time
import unittest
from pathlib import Path

from hxe2e import FOREIGN, SERVICE, ShellTestCase

DIALOG_TITLE = "Сохранить файл"
MAIN_LOG = "screen-capture.log"


class DownloadTest(ShellTestCase):
    def dialogs(self) -> list[str]:
        return self.s.x("xdotool", "search", "--onlyvisible", "--name", f"^{DIALOG_TITLE}$", check=False).split()

    def files_named(self, name: str) -> list[Path]:
        return [p for p in self.s.root.rglob(name) if p.is_file()]

    def start_top_download(self, how: str, name: str) -> None:
        url = f"/_test/attachment?name={name}"
        if how == "attribute":
            url += "&inline=1"
        code = (f"const a = document.createElement('a'); a.href = {json.dumps(url)};"
                + (f"a.download = {json.dumps(name)};" if how == "attribute" else "")
                + "document.body.appendChild(a); a.click(); a.remove();")
        # A link click starts a navigation, which may cut the job's answer
        # off even though it ends as a download and the page stays.
        self.s.leave_page(code)

    def test_trusted_page_download_asks_where_to_save(self):
        target = self.s.root / "out" / "saved-by-dialog.txt"
        cases = [
            ("attachment, saved", "attachment", "hx-top-saved.txt", True),
            ("download attribute, cancelled", "attribute", "hx-top-cancelled.txt", False),
        ]
        for label, how, name, save in cases:
            with self.subTest(case=label):
                target.unlink(missing_ok=True)
                self.start_top_download(how, name)
                dialog = self.s._wait(self.dialogs, 20, "the save dialog")[0]
                self.s.x("xdotool", "windowactivate", "--sync", dialog, check=False)
                time.sleep(0.5)
                if save:
                    # The name field has the focus, with the suggested name
                    # in it; a full path there picks folder and name at once.
                    self.s.x("xdotool", "key", "--clearmodifiers", "ctrl+a")
                    self.s.x("xdotool", "type", "--delay", "20", str(target))
                    self.s.x("xdotool", "key", "Return")
                    self.s._wait(lambda: target.is_file() and target.read_text() == f"hx download {name}\n",
                                 20, f"{target} with the download")
                else:
                    self.s.x("xdotool", "key", "Escape")
                    self.s._wait(lambda: not self.dialogs(), 10, "the dialog to close")
                    time.sleep(1.0)
                    self.assertFalse(target.exists())
                self.assertEqual(self.files_named(name), [], "the suggested name was written without the dialog")
                self.assertFalse(self.dialogs())
                self.assertTrue(self.s.page_alive())

    def test_foreign_frame_download_is_refused(self):
        cases = ["attachment", "attribute", "blob"]
        for mode in cases:
            with self.subTest(mode=mode):
                name = f"hx-frame-{mode}.txt"
                src = f"{FOREIGN}/_test/pages/download-frame.html?mode={mode}&name={name}"
                self.s.js(f"const f = document.createElement('iframe'); f.src = {json.dumps(src)};"
                          "document.body.appendChild(f); return null;")
                lines = self.s.wait_log(MAIN_LOG, lambda m: m.startswith("[downloads] загрузка отклонена")
                                        and (name in m or mode == "blob" and f"blob:{FOREIGN}/" in m), 20)
                self.assertTrue(lines, f"no refusal logged for the {mode} download")
                time.sleep(1.0)
                self.assertEqual(self.dialogs(), [], "a frame's download opened the save dialog")
                self.assertEqual(self.files_named(name), [])
                self.s.js("document.querySelectorAll('iframe').forEach(f => f.remove()); return null;")
        self.assertTrue(self.s.last_hello()["href"].startswith(SERVICE))


if __name__ == "__main__":
    unittest.main()
