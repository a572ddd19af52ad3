"""docs/python.md against the package: the names it documents are those
kx_swf exports (read_document was documented and not in __all__)."""

import os
import re
from pathlib import Path

import kx_swf


def test_exports_are_what_the_docs_document():
    docs = (Path(os.environ["KX_SWF_PY_SOURCE"]).parent / "docs" /
            "python.md").read_text(encoding="utf-8")
    table = docs[docs.index("What the package exports"):]
    table = table[:table.index("\n\n", table.index("| name |"))]
    listed = re.findall(r"^\| `(\w+)` \|", table, re.M)
    assert sorted(listed) == sorted(kx_swf.__all__)
    assert len(listed) == len(set(listed))
    for name in kx_swf.__all__:
        assert getattr(kx_swf, name) is not None, name
    # Every kx_swf.NAME the text uses is exported (kx_swf.dask is a module
    # of its own).
    used = set(re.findall(r"\bkx_swf\.(\w+)", docs)) - {"dask", "__all__"}
    assert used <= set(kx_swf.__all__), used - set(kx_swf.__all__)
