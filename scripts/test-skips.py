#!/usr/bin/env python3
"""Lists the tests that skipped in one stage of scripts/run-tests.sh and fails
the stage when a skip is not one that stage expects.

The skips come from the GoogleTest XML reports the test binaries wrote
(GTEST_OUTPUT=xml:DIR/ gives one report per binary). The skips a stage
expects are the lines of tests/expected-skips.txt that name it; a skip is
expected when both its test name and its reason match one of those lines.
A line that matches no skip of its stage is stale and fails the stage too,
so that the list says what really happens.

Usage:
  scripts/test-skips.py STAGE REPORT_DIR
      exit status 1 on a skip the stage does not expect, on a stale line
      and when REPORT_DIR holds no report at all
"""
import fnmatch
import glob
import os
import sys
import xml.etree.ElementTree as ET

EXPECTED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "expected-skips.txt")
LIST_NAME = "tests/expected-skips.txt"


def expected_skips(stage):
    """(line number, test pattern, reason pattern) of the lines naming stage."""
    entries = []
    with open(EXPECTED, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split(None, 2)
            if len(fields) < 3:
                sys.exit(f"{LIST_NAME}:{number}: want STAGES TEST REASON, got: {line}")
            stages, test, reason = fields
            if stage in stages.split(","):
                entries.append((number, test, reason))
    return entries


def skipped_tests(report_dir):
    """(test name, reason) of every skipped test in the reports, and the
    number of reports read."""
    reports = sorted(glob.glob(os.path.join(report_dir, "*.xml")))
    skips = []
    for report in reports:
        for case in ET.parse(report).iter("testcase"):
            skipped = case.find("skipped")
            if skipped is None:
                continue
            # The message is "file:line" and the reason given on the lines after.
            text = skipped.get("message", "")
            reason = " ".join(text.split("\n")[1:]).strip()
            skips.append((f"{case.get('classname')}.{case.get('name')}", reason))
    return skips, len(reports)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    stage, report_dir = sys.argv[1], sys.argv[2]
    skips, reports = skipped_tests(report_dir)
    if reports == 0:
        print(f"--- {stage}: no test report in {report_dir}, so its skips are unknown")
        return 1
    entries = expected_skips(stage)
    used = set()
    unexpected = []
    lines = []
    for name, reason in sorted(skips):
        match = next((e for e in entries if fnmatch.fnmatchcase(name, e[1]) and fnmatch.fnmatchcase(reason, e[2])), None)
        if match:
            used.add(match[0])
            lines.append(f"      {name}: {reason}")
        else:
            unexpected.append(name)
            lines.append(f"  NOT EXPECTED {name}: {reason}")
    stale = [e for e in entries if e[0] not in used]
    summary = f"--- {stage}: {len(skips)} test{'' if len(skips) == 1 else 's'} skipped"
    if unexpected:
        summary += f", {len(unexpected)} of them not expected here ({LIST_NAME})"
    print(summary + (":" if skips else ""))
    for line in lines:
        print(line)
    for number, test, reason in stale:
        print(f"  STALE {LIST_NAME}:{number}: no test of {stage} skipped as {test}: {reason}")
    return 1 if unexpected or stale else 0


if __name__ == "__main__":
    sys.exit(main())
