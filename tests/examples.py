"""Pastes the examples of the documents into a shell, against scripts/run, as a newcomer would.

Within a block, a line that starts with "# " is what the commands before it must print.
"""

import re
import signal
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def check(document):
    blocks = re.findall(r"^```sh\n(.*?)^```", (ROOT / document).read_text(), re.M | re.S)
    script = "".join(block for block in blocks if not block.startswith("scripts/"))
    expected = re.findall(r"^# (.*)", script, re.M)

    with subprocess.Popen(ROOT / "scripts/run", stdout=subprocess.PIPE, text=True) as run:
        try:
            assert any("Ctrl-C" in line for line in run.stdout), "scripts/run did not get ready"
            printed = subprocess.check_output(["bash", "-ec", script], cwd=ROOT, text=True)
        finally:
            run.send_signal(signal.SIGTERM)
            run.stdout.read()
    assert [line for line in printed.splitlines() if line] == expected, printed
    assert run.returncode == 0
    print(f"{document}: {len(expected)} answers as shown")


check("README.md")
check("docs/api.md")
