#!/usr/bin/env python3
"""Converts the same recordings with two builds and says where their outputs differ.

A change that only moves code must leave every output as it was: the UEF byte for byte, the LOG,
standard output, standard error and the exit status (the clock line of the LOG masked). This
script runs both editions of both builds over every recording under tests/data and examples/,
and over suites rendered by tapesynth (each input with the options its suite.json gives the
edition), and prints one line per difference and a closing count.

    scripts/compare-builds.py OLD_BUILD_DIR NEW_BUILD_DIR [SUITE_DIR ...] [--jobs N] [--only TEXT]

A build folder is one that holds Kasprel, KasprelPe and their engines (build/asan, say).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

RECORDING_SUFFIXES = {".csw", ".wav", ".flac", ".raw", ".ogg", ".opus", ".mp3", ".aiff", ".caf",
                      ".w64"}
EDITIONS = {"standard": "Kasprel", "second": "KasprelPe"}
# The LOG's first line and the summary carry the time of the run.
CLOCK = re.compile(rb"\d\d/\d\d/\d{4}\s+\d\d:\d\d(:\d\d)?")
TIMEOUT_SECONDS = 600


def cases_from_tree(root):
    for folder in ("tests/data", "examples"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix.lower() in RECORDING_SUFFIXES and path.is_file():
                for edition in EDITIONS:
                    yield (str(path.relative_to(root)), path, edition, [])


def cases_from_suite(suite):
    description = json.loads((suite / "suite.json").read_text())
    for entry in description["inputs"]:
        for edition in EDITIONS:
            settings = entry.get(edition)
            if settings is not None:
                label = f"{suite.name}/{entry['input']}"
                yield (label, suite / entry["input"], edition, list(settings["options"]))


def run(build, case, folder):
    _, recording, edition, options = case
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    shutil.copy(recording, folder / recording.name)
    command = [str(build / EDITIONS[edition]), *options, "-i", recording.name]
    try:
        done = subprocess.run(command, cwd=folder, capture_output=True, timeout=TIMEOUT_SECONDS,
                              stdin=subprocess.DEVNULL)
        status = done.returncode
        outputs = {"standard output": done.stdout, "standard error": done.stderr}
    except subprocess.TimeoutExpired:
        status, outputs = "timeout", {}
    for made in sorted(folder.iterdir()):
        if made.name != recording.name and made.is_file():
            outputs[made.name] = made.read_bytes()
    return status, {name: CLOCK.sub(b"<clock>", text) for name, text in outputs.items()}


def compare(old, new, case, scratch):
    # Both builds run in the same folder, one after the other, so that any path a message
    # names is the same for both.
    folder = scratch / f"{abs(hash((case[0], case[2], tuple(case[3])))):x}"
    old_status, old_outputs = run(old, case, folder)
    new_status, new_outputs = run(new, case, folder)
    shutil.rmtree(folder, ignore_errors=True)
    differences = []
    if old_status != new_status:
        differences.append(f"exit status {old_status} -> {new_status}")
    for name in sorted(set(old_outputs) | set(new_outputs)):
        if old_outputs.get(name) != new_outputs.get(name):
            differences.append(name if name in old_outputs and name in new_outputs
                               else f"{name} only in {'old' if name in old_outputs else 'new'}")
    return case, differences


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old", type=Path)
    parser.add_argument("new", type=Path)
    parser.add_argument("suites", type=Path, nargs="*")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--only", default="", help="only the recordings whose name holds this text")
    arguments = parser.parse_args()
    root = Path(__file__).resolve().parent.parent
    cases = list(cases_from_tree(root))
    for suite in arguments.suites:
        cases.extend(cases_from_suite(suite))
    cases = [case for case in cases if arguments.only in case[0]]
    same = 0
    with tempfile.TemporaryDirectory(prefix="kasprel-compare-") as scratch, \
            ThreadPoolExecutor(arguments.jobs) as pool:
        results = pool.map(lambda case: compare(arguments.old.resolve(), arguments.new.resolve(),
                                                case, Path(scratch)), cases)
        for (label, _, edition, options), differences in results:
            if differences:
                print(f"DIFFERS {edition} {' '.join(options)} {label}: {', '.join(differences)}",
                      flush=True)
            else:
                same += 1
    print(f"{same} of {len(cases)} conversions the same, {len(cases) - same} differ")
    return 0 if same == len(cases) else 1


if __name__ == "__main__":
    sys.exit(main())
