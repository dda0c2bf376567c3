#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The library's layers, lowest first (a layer may include its own headers and those of the layers
below it; the public headers under include/ are open to all):

  base < platform < uimodel < crypto < core < config < device < app < key < ui < lifecycle < lib

base includes nothing of the library. The drivers stand beside the library and may share only
base; the host tool may use base and platform, and the configuration layout and item table. Run from anywhere; exits 1 listing each offence.
"""
import pathlib
import re
import sys

ORDER = ["base", "platform",
         # The UI's model (catalogue, soft keyboard, PIN editing) needs no trace and no core, so
         # that the dialogs of every platform and the tests share it without the library.
         "uimodel",
         "crypto", "core", "config", "device", "app", "key", "ui",
         "lifecycle", "lib"]
RANK = {name: i for i, name in enumerate(ORDER)}
# Trees outside src/ and the library layers each may include.
OUTSIDE = {
    "drivers": {"base"},
    # obr shares the configuration file's record codec and item table (header-only constant
    # data and inline code in src/config); it links none of the library's layers.
    "tools/obr": {"base", "platform", "config"},
    # The DER and PEM module is shared by obr and the PKCS #11 module: base only.
    "tools/der": {"base"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/[^"]+"', re.M)


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    offences = []
    for path in sorted(root.glob("src/**/*")):
        if path.suffix not in (".h", ".cpp", ".c"):
            continue
        layer = path.relative_to(root / "src").parts[0]
        if layer not in RANK:
            offences.append(f"{path.relative_to(root)}: directory '{layer}' is not a known layer")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target == "obrion":
                continue
            if target not in RANK:
                continue  # a header of the file's own directory tree outside the layers
            if target == layer:
                continue
            if layer == "base" or RANK[target] > RANK[layer]:
                offences.append(f"{path.relative_to(root)}: layer '{layer}' includes '{target}/'")
    for tree, allowed in OUTSIDE.items():
        for path in sorted((root / tree).glob("**/*")):
            if path.suffix not in (".h", ".cpp", ".c"):
                continue
            for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
                if target in RANK and target not in allowed:
                    offences.append(f"{path.relative_to(root)}: '{tree}' includes '{target}/'")
    for line in offences:
        print(line)
    if offences:
        print(f"check-layers: {len(offences)} include(s) against the layer order", file=sys.stderr)
        return 1
    print("check-layers: every include follows the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
