#!/usr/bin/env python3
"""The extension list of the docs, checked against kx_swf/extensions.h.

    extension_list.py ROOT SWFTEXT            check (the docs test)
    extension_list.py ROOT SWFTEXT --write    rewrite README.md's list

The names come from KX_SWF_EXTENSION_NAMES, in its order; swftext --help
and --version print them from there. README.md's list between the
<!-- extensions --> markers is written from swftext --version (name and
what it reads); docs/swftext.md's table between the same markers says why
each one exists, by hand, and its JSON example names them all (the
default turns every extension on); docs/extensions.md's table of bits
names each. An extension added to the header fails
this check until the docs name it.
"""

import json
import re
import subprocess
import sys
from pathlib import Path
from typing import List, Tuple

BEGIN = "<!-- extensions"
END = "<!-- /extensions -->"


def header_names(root: Path) -> List[str]:
    header = (root / "include/kx_swf/extensions.h").read_text()
    block = header[header.index("#define KX_SWF_EXTENSION_NAMES"):]
    block = block[:block.index("#endif")]
    return re.findall(r'\{\s*[^,{}]+,\s*"([^"]+)"\s*\}', block)


def version_lines(swftext: str) -> List[Tuple[str, str]]:
    """(name, what) of each extension swftext --version lists."""
    out = subprocess.run([swftext, "--version"], capture_output=True,
                         text=True, check=True).stdout
    return re.findall(r"^  (\S+) +bit \d+  (.*)$", out, re.M)


def help_names(swftext: str) -> List[str]:
    out = subprocess.run([swftext, "--help"], capture_output=True,
                         text=True, check=True).stdout
    section = out[out.index("\nExtensions\n"):]
    section = section[:section.index("\n\n", 1)]
    return re.findall(r"^    (\S+)  +", section, re.M)


def marked(text: str, what: str) -> Tuple[int, int]:
    start = text.find(BEGIN)
    end = text.find(END)
    if start < 0 or end < start:
        sys.exit(f"{what}: no {BEGIN} ... {END} markers")
    return text.index("\n", start) + 1, end


def readme_list(lines: List[Tuple[str, str]]) -> str:
    return "".join(f"- `{name}`: {what}\n" for name, what in lines)


def main() -> int:
    root, swftext = Path(sys.argv[1]), sys.argv[2]
    names = header_names(root)
    lines = version_lines(swftext)
    readme = root / "README.md"
    text = readme.read_text()
    start, end = marked(text, "README.md")
    if sys.argv[3:] == ["--write"]:
        readme.write_text(text[:start] + readme_list(lines) + text[end:])
        return 0

    problems = []
    if not names:
        problems.append("no names in KX_SWF_EXTENSION_NAMES")
    if [name for name, _ in lines] != names:
        problems.append(f"swftext --version lists {lines}")
    if help_names(swftext) != names:
        problems.append(f"swftext --help lists {help_names(swftext)}")
    if text[start:end] != readme_list(lines):
        problems.append("README.md's list is not what swftext --version "
                        "gives (tests/docs/extension_list.py ROOT SWFTEXT "
                        "--write rewrites it)")
    guide = (root / "docs/swftext.md").read_text()
    start, end = marked(guide, "docs/swftext.md")
    rows = re.findall(r"^\| `([^`]+)` \|", guide[start:end], re.M)
    if rows != names:
        problems.append(f"docs/swftext.md's table names {rows}")
    example = re.search(r'^```json\n(\{.*?\n\})\n```', guide, re.M | re.S)
    if example is None:
        problems.append("docs/swftext.md has no JSON example")
    elif json.loads(example.group(1))["extensions"] != names:
        problems.append("the JSON example of docs/swftext.md names "
                        f"{json.loads(example.group(1))['extensions']}")
    bits = re.findall(r"^\| \d+ \| `KX_SWF_EXT_\w+` \| `([^`]+)` \|",
                      (root / "docs/extensions.md").read_text(), re.M)
    if bits != names:
        problems.append(f"docs/extensions.md's table of bits names {bits}")
    for problem in problems:
        print(f"extension list: {problem}; the header has {names}",
              file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
