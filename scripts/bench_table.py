#!/usr/bin/env python3
"""The closing table of scripts/bench: every figure of every benchmark program in one place.

bench_table.py FOLDER SECONDS -- FOLDER holds NAME.out (the program's output), NAME.status,
NAME.seconds and, for Google Benchmark programs, NAME.json.
"""
import json
import pathlib
import sys

COLUMNS = ("benchmark", "figure", "budget", "measured", "floor / old way", "")


def figure_rows(name, text):
    rows = []
    for line in text.splitlines():
        if not line.startswith("figure:\t"):
            continue
        fields = line.split("\t")[1:]
        fields += ["-"] * (5 - len(fields))
        figure, budget, measured, compared, verdict = fields[:5]
        rows.append((name, figure, budget, measured, compared, "" if verdict == "-" else verdict))
    return rows


def gbench_rows(name, path):
    try:
        report = json.loads(path.read_text())
    except (OSError, ValueError):
        return []
    rows = []
    for run in report.get("benchmarks", []):
        if run.get("run_type", "iteration") != "iteration":
            continue
        unit = run.get("time_unit", "ns")
        rows.append((name, run.get("name", "?"), "-", "%.3f %s" % (run.get("cpu_time", 0.0), unit), "-", ""))
    return rows


def main():
    folder = pathlib.Path(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    rows = []
    notes = []
    for out in sorted(folder.glob("*.out")):
        name = out.stem
        status = (folder / (name + ".status")).read_text().strip() if (folder / (name + ".status")).exists() else "?"
        took = (folder / (name + ".seconds")).read_text().strip() if (folder / (name + ".seconds")).exists() else "?"
        mine = figure_rows(name, out.read_text(errors="replace")) + gbench_rows(name, folder / (name + ".json"))
        if not mine:
            mine = [(name, "(no figures reported)", "-", "-", "-", "")]
        if status != "ok":
            mine.append((name, "the program", "-", status, "-", "FAILED"))
        rows += mine
        notes.append("%s %ss" % (name, took))
    widths = [max(len(str(row[i])) for row in rows + [COLUMNS]) for i in range(len(COLUMNS))]
    widths[1] = min(widths[1], 70)
    print()
    print("== every figure (%d s in all: %s)" % (seconds, ", ".join(notes)))
    for row in [COLUMNS] + rows:
        cells = [str(cell) for cell in row]
        print("  ".join(cells[i].ljust(widths[i]) for i in range(len(cells))).rstrip())
    missed = [row for row in rows if row[5] in ("MISS", "FAILED")]
    print("%d figures, %d over budget or failed" % (len(rows), len(missed)))


if __name__ == "__main__":
    main()
