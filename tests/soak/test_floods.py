#!/usr/bin/python3
"""The soak's flooding check, on small made-up logs."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak  # noqa: E402

HOUR = soak.HOUR


def branch_runs(start, count, every):
    """The 06:00 branch run, started again after each run ends."""
    lines = []
    for k in range(count):
        at = start + k * every
        lines += [(at, " "), (at, "INICIO CONFERENCIA ESTOQUE FILIAIS 14/12/2026 06:00:%02d" % k),
                  (at + 2, "ESTOQUE FILIAIS CONFERIDO 14/12/2026 06:00:%02d" % (k + 2)),
                  (at + 2, "Tarefa filiais: concluída em 2,%d s" % (k % 10))]
    return lines


class Floods(unittest.TestCase):
    def test_cases(self):
        warning = "Arquivo Salvanir.exe não baixado de https://127.0.0.1:4443/sistema/"
        cases = [
            ("a job's own lines, as often as it runs", branch_runs(6 * HOUR, 16, 3), []),
            ("a line every minute, with no run under way",
             [(HOUR + 60 * k, warning) for k in range(20)], [(20, 1, warning)]),
            ("the same line inside runs and out of them",
             branch_runs(6 * HOUR, 16, 3) + [(6 * HOUR + 600 + k, " ") for k in range(3)],
             [(19, 6, " ")]),
            ("a failed run's duration, in minutes",
             [(HOUR + 60 * k, "Conexão perdida") for k in range(13)] +
             [(HOUR + 780, "Tarefa email: falhou após 13 min 05 s: servidor fora do ar")], []),
            ("a run that ended with failures, in hours",
             [(2 * HOUR + 60 * k, "Falha ao copiar") for k in range(13)] +
             [(3 * HOUR - 100, "Tarefa backup: terminou com 13 falha(s); a primeira: x: y após 1 h 02 min")],
             []),
            ("twelve a hour is not yet a flood", [(HOUR + 300 * k, warning) for k in range(12)], []),
        ]
        for name, lines, expected in cases:
            with self.subTest(name):
                got = soak.floods(sorted(lines, key=lambda line: line[0]), 12, 2.0)
                self.assertEqual(got, [(n, h, re.sub(r"\d+", "#", t)) for n, h, t in expected])


if __name__ == "__main__":
    unittest.main()
