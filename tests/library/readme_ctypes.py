"""Runs the README's ctypes example exactly as it stands there, against the
built library, and checks each printed value against the comment after its
print() call, so the example cannot drift from the library; the example file
the packages install must be the same text."""
import contextlib
import io
import re
import sys

readme = open(sys.argv[1], encoding="utf-8").read()
blocks = re.findall(r"```python\n(.*?)```", readme, re.DOTALL)
blocks = [block for block in blocks if "ctypes" in block]
if len(blocks) != 1:
    sys.exit(f"FAIL expected one ctypes example in the README, found {len(blocks)}")
example = blocks[0]
if len(sys.argv) > 2 and open(sys.argv[2], encoding="utf-8").read() != example:
    sys.exit(f"FAIL {sys.argv[2]} differs from the README's ctypes example")

expected = re.findall(r"^print\(.*\)\s+# (.*)$", example, re.MULTILINE)
if len(expected) < 4:
    sys.exit("FAIL the example should print a result of each of the four functions")
output = io.StringIO()
with contextlib.redirect_stdout(output):
    exec(compile(example, "README.md", "exec"), {})
printed = output.getvalue().splitlines()
if printed != expected:
    sys.exit(f"FAIL the example printed {printed}, its comments say {expected}")
print(f"PASS the README's ctypes example: {len(printed)} results as shown")
