#!/usr/bin/env python3
"""Reads the built Windows programs' resources back as Windows shows them, with pefile: the
version information in each (Properties, Details), and in the window its manifest and its one
MAINICON image.

Usage: check_built_resources.py --version V --product P --company C --copyright TEXT
                                [--window EXE] PROGRAM.exe=DESCRIPTION ...
"""
import argparse
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WS2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
WS2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
CHINESE_SIMPLIFIED = 2052

failures = []


def check(what, got, wanted):
    if got != wanted:
        failures.append("%s: %r, wanted %r" % (what, got, wanted))


def version_strings(pe):
    """The string table of the version information, and the fixed part's two versions."""
    strings = {}
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
                    strings["(language)"] = table.LangID.decode()
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    if fixed is None:
        return strings, None, None

    def quad(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    return (strings, quad(fixed.FileVersionMS, fixed.FileVersionLS),
            quad(fixed.ProductVersionMS, fixed.ProductVersionLS))


def resources(pe, kind):
    """(name or id, language, bytes) of every resource of one type."""
    found = []
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_entry.id != kind:
            continue
        for name_entry in type_entry.directory.entries:
            name = str(name_entry.name) if name_entry.name is not None else name_entry.id
            for lang_entry in name_entry.directory.entries:
                data = lang_entry.data.struct
                found.append((name, lang_entry.id,
                              pe.get_data(data.OffsetToData, data.Size)))
    return found


def check_window(pe, args):
    manifests = resources(pe, RT_MANIFEST)
    check("manifests", [(m[0], m[1]) for m in manifests], [(1, 0)])
    if not manifests:
        return
    root = ET.fromstring(manifests[0][2])
    identity = root.find(ASM_V1 + "assemblyIdentity")
    check("manifest version", identity.get("version"), args.version + ".0")
    controls = [d.get("name") for d in root.iter(ASM_V1 + "assemblyIdentity")
                if d is not identity]
    check("manifest dependencies", controls, ["Microsoft.Windows.Common-Controls"])
    check("manifest supported systems",
          [os.get("Id") for os in root.iter(COMPAT + "supportedOS")], [WINDOWS_10_AND_11])
    settings = root.find(ASM_V3 + "application/" + ASM_V3 + "windowsSettings")
    awareness = settings.find(WS2016 + "dpiAwareness") if settings is not None else None
    check("manifest DPI awareness",
          awareness.text.replace(" ", "").split(",")[0] if awareness is not None else None,
          "PerMonitorV2")
    legacy = settings.find(WS2005 + "dpiAware") if settings is not None else None
    check("manifest legacy DPI awareness", legacy.text if legacy is not None else None, "true/pm")

    groups = resources(pe, RT_GROUP_ICON)
    check("icon groups", [(g[0], g[1]) for g in groups], [("MAINICON", CHINESE_SIMPLIFIED)])
    if groups:
        data = groups[0][2]
        _, _, count = struct.unpack_from("<HHH", data)
        images = [struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i) for i in range(count)]
        # width, height, colours in the palette, bits per pixel
        check("MAINICON images", [(w or 256, h or 256, c, bits) for w, h, c, _, _, bits, _, _
                                  in images], [(48, 48, 0, 8)])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--company", required=True)
    parser.add_argument("--copyright", required=True)
    parser.add_argument("--window")
    parser.add_argument("programs", nargs="+", metavar="PROGRAM.exe=DESCRIPTION")
    args = parser.parse_args()

    for item in args.programs:
        path, description = item.split("=", 1)
        name = path.replace("\\", "/").rsplit("/", 1)[-1]
        pe = pefile.PE(path)
        strings, file_version, product_version = version_strings(pe)
        check(name + " fixed versions", (file_version, product_version),
              (args.version + ".0", args.version + ".0"))
        wanted = {
            "(language)": "080404b0",
            "CompanyName": args.company,
            "FileDescription": description,
            "FileVersion": args.version,
            "InternalName": name[:-4],
            "LegalCopyright": args.copyright,
            "OriginalFilename": name,
            "ProductName": args.product,
            "ProductVersion": args.version,
        }
        check(name + " version information", strings, wanted)
        print("%s: %s" % (name, ", ".join("%s=%s" % kv for kv in sorted(strings.items()))))
        if args.window and path == args.window:
            check_window(pe, args)

    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
