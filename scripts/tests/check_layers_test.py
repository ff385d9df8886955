#!/usr/bin/env python3
"""The layer check over a small planted tree: each include below either breaks the order or not."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_layers  # noqa: E402

# (including file, include line, expected problem text or None for a clean include)
CASES = [
    ("model/om/a.cpp", '#include "../../controls/core/panel.h"', "model includes the higher controls"),
    ("foundation/b.h", '#include "../engine/data/wave.h"', "foundation includes the higher engine"),
    ("storage/c.cpp", '#include "./../script/core/value.h"', "storage includes the higher script"),
    ("model/d.cpp", '#include "controls/core/panel.h"', "model includes the higher controls"),
    ("model/e.cpp", '#include "foundation/../controls/core/panel.h"', "model includes the higher controls"),
    ("engine/f.cpp", '#include "../../../outside.h"', "include climbs out of the repository"),
    ("controls/widgets/g.cpp", "#include <QWidget>", "Qt header outside platform/ui/"),
    ("controls/core/h.cpp", '#include "../../model/om/om_global.h"', None),
    ("controls/core/i.cpp", '#include "panel.h"', None),
    ("model/j.cpp", '#include "foundation/cells/cells.h"', None),
    ("platform/ui/k.cpp", "#include <QWidget>", None),
]

HEADERS = ["controls/core/panel.h", "engine/data/wave.h", "script/core/value.h", "model/om/om_global.h",
           "foundation/cells/cells.h"]


class LayerCheckTest(unittest.TestCase):
    def test_each_planted_include(self):
        for source, line, expected in CASES:
            with self.subTest(source=source, line=line), tempfile.TemporaryDirectory() as root:
                for header in HEADERS:
                    os.makedirs(os.path.join(root, os.path.dirname(header)), exist_ok=True)
                    open(os.path.join(root, header), "w").close()
                path = os.path.join(root, source)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write("// planted\n" + line + "\n")
                problems = check_layers.check(root)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith(source + ":2: "), problems[0])
                    self.assertIn(expected, problems[0])


if __name__ == "__main__":
    unittest.main()
