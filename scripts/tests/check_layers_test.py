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
    # The floors inside a folder.
    ("model/values/l.cpp", '#include "model/om/om_global.h"', "model/values includes the higher model/om"),
    ("model/meta/m.h", '#include "../om/om_global.h"', "model/meta includes the higher model/om"),
    ("model/forms/n.cpp", '#include "model/meta/index_keeper.h"', "model/forms includes the higher model/meta"),
    ("model/om/o.cpp", '#include "model/meta/index_keeper.h"', None),
    ("model/om/p.cpp", '#include "om_global.h"', None),
    ("model/tests/q.cpp", '#include "model/om/om_global.h"', None),
    ("model/atoms/r.cpp", '#include "model/tests/fixture.h"', "model/atoms includes the tests of model"),
    ("model/newly/s.cpp", '#include "model/meta/index_keeper.h"', "model/newly has no place in the floors of model"),
    ("model/t.cpp", '#include "model/meta/index_keeper.h"', "model has no place in the floors of model"),
    ("storage/u.h", '#include "storage/enterprise/cache.h"', "storage includes the higher storage/enterprise"),
    ("storage/enterprise/v.cpp", '#include "storage/obj_service.h"', None),
    ("engine/data/w.cpp", '#include "engine/engine_units.h"', "engine/data includes the higher engine"),
    ("engine/x.cpp", '#include "engine/data/wave.h"', None),
    ("controls/core/y.h", '#include "controls/widgets/edit.h"', "controls/core includes the higher controls/widgets"),
    # The program's entry may name every subsystem; runtime/ may not, and nothing includes the entry.
    ("program/main.cpp", '#include "forms/selector/ref_val_selector.h"', None),
    ("runtime/core/aa.cpp", '#include "forms/selector/ref_val_selector.h"', "runtime includes the higher forms"),
    ("admin/ab.cpp", '#include "program/entry.h"', "admin includes the higher program"),
    # runtime/'s and platform/'s own floors.
    ("runtime/transport/ac.cpp", '#include "runtime/client/client_app.h"',
     "runtime/transport includes the higher runtime/client"),
    ("runtime/ad.h", '#include "runtime/core/plugins.h"', "runtime includes the higher runtime/core"),
    ("runtime/datasource/ae.cpp", '#include "runtime/cell_streams.h"', None),
    ("runtime/client/af.cpp", '#include "../core/plugins.h"', None),
    ("platform/ag.cpp", '#include "platform/ui/controls.h"', "platform includes the higher platform/ui"),
    ("platform/ui/ah.cpp", '#include "platform/exceptions.h"', None),
    ("foundation/cells/z.cpp", '#include "foundation/containers/containers.h"',
     "foundation/cells includes the higher foundation/containers"),
]

HEADERS = ["controls/core/panel.h", "engine/data/wave.h", "script/core/value.h", "model/om/om_global.h",
           "foundation/cells/cells.h", "model/meta/index_keeper.h", "model/tests/fixture.h",
           "storage/obj_service.h", "storage/enterprise/cache.h", "engine/engine_units.h",
           "controls/widgets/edit.h", "foundation/containers/containers.h", "forms/selector/ref_val_selector.h",
           "program/entry.h", "runtime/client/client_app.h", "runtime/core/plugins.h", "runtime/cell_streams.h",
           "platform/ui/controls.h", "platform/exceptions.h"]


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
