#!/usr/bin/python3
"""Reads a JUnit XML file with junitparser, as a CI system would, and prints
what it found: a line per suite, then a line per case that did not pass
(name, classname, result kind, message) with its text indented below."""
import sys

from junitparser import JUnitXml

xml = JUnitXml.fromfile(sys.argv[1])
for suite in xml:
    print(f"suite {suite.name} tests {suite.tests} failures {suite.failures} errors {suite.errors} skipped {suite.skipped}")
    for case in suite:
        for result in case.result:
            print(f"case {case.name} | {case.classname} | {type(result).__name__.lower()} | {result.message}")
            for line in (result.text or "").splitlines():
                print(f"    {line}")
