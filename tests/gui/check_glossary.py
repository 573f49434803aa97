#!/usr/bin/env python3
"""Fails when a translation of the window holds a form its glossary says not to use.

check_glossary.py GLOSSARY.md FILE.ts...
The glossary's table has the forms not to use in its third column, each between backticks, as
regular expressions.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def avoided_forms(glossary_path):
    forms = []
    with open(glossary_path, encoding="utf-8") as glossary:
        for line in glossary:
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if len(cells) < 3 or cells[0] in ("English", "---"):
                continue
            for pattern in re.findall(r"`([^`]+)`", cells[2]):
                forms.append((cells[0], re.compile(pattern)))
    return forms


def translations(ts_path):
    for message in ElementTree.parse(ts_path).getroot().iter("message"):
        source = message.findtext("source") or ""
        translation = message.find("translation")
        if translation is None:
            continue
        forms = translation.findall("numerusform")
        for text in [form.text or "" for form in forms] if forms else [translation.text or ""]:
            yield source, text


def main(glossary_path, ts_paths):
    forms = avoided_forms(glossary_path)
    if not forms:
        print(f"{glossary_path}: no forms to avoid found")
        return 1
    failures = []
    for ts_path in ts_paths:
        for source, text in translations(ts_path):
            for term, pattern in forms:
                found = pattern.search(text)
                if found:
                    failures.append(f"{ts_path}: {source!r} -> {text!r}: "
                                    f"'{found.group(0)}' is not the glossary's {term}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
