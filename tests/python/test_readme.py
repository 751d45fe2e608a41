"""python/README.md: every python block runs as pasted, and the lines it says it prints are printed."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
README = SOURCE / "python" / "README.md"


def python_blocks():
    text = README.read_text()
    return re.findall(r"^```python\n(.*?)^```$", text, flags=re.S | re.M)


def promised_lines(block):
    """The outputs that a block's comments quote: `print(...)  # [1.5 ...]`."""
    return [m.group(1) for m in re.finditer(r"print\(.*\)\s+# (\[.*\]|True|\(.*\)|y holds .*)$",
                                            block, flags=re.M)]


@pytest.mark.parametrize("block", python_blocks(), ids=lambda b: b.splitlines()[0][:40])
def test_a_readme_block_runs_as_pasted(block, tmp_path):
    # In a copy of the checkout's examples folder, as the README says for the flows.
    shutil.copytree(SOURCE / "examples", tmp_path / "examples")
    script = tmp_path / "examples" / "block.py"
    script.write_text(block)
    run = subprocess.run([sys.executable, script.name], cwd=script.parent, capture_output=True,
                         text=True, stdin=subprocess.DEVNULL, env=os.environ.copy(), timeout=300)
    assert run.returncode == 0, run.stderr
    printed = run.stdout.splitlines()
    for line in promised_lines(block):
        assert any(p.strip() == line.strip() for p in printed), (line, printed)


def test_the_readme_has_the_examples_it_promises():
    text = README.read_text()
    for what in ("nan_policy", "min_count", "DataFrame", "left_width", "axis=0",
                 'if __name__ == "__main__":', "dashboard_address=None"):
        assert what in text, what
