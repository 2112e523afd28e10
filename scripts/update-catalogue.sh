#!/usr/bin/env bash
# Brings the console's English catalogue (HVKMainUI/lang/PLX_en.ts) up to date with the
# texts of its sources and of its widget library: new texts are added with their display
# text (a text keyed with a prefix such as "{week}" or "[Title]" shows without it). Run it
# after adding texts to a window; the Chinese catalogue is built over the English one, so a
# text it lacks shows in English until it is translated.
set -euo pipefail
cd "$(dirname "$0")/.."

qt_bin=$(dirname "$(command -v qmake 2>/dev/null || echo /usr/lib/qt5/bin/qmake)")
lupdate=/usr/lib/qt5/bin/lupdate
[ -x "$lupdate" ] || lupdate=$qt_bin/lupdate

mapfile -t sources < <(find HVKMainUI Platform/FaceLib \( -name '*.cpp' -o -name '*.h' \) \
  -not -path '*/tests/*' | sort)
"$lupdate" -silent -locations none "${sources[@]}" -ts HVKMainUI/lang/PLX_en.ts

python3 - HVKMainUI/lang/PLX_en.ts <<'PY'
import re, sys
import xml.etree.ElementTree as ET
path = sys.argv[1]
tree = ET.parse(path)
prefix = re.compile(r'^(\{[^}]+\}|\[[^\]]+\])')
for message in tree.getroot().iter('message'):
    source = message.findtext('source') or ''
    translation = message.find('translation')
    if translation is None:
        translation = ET.SubElement(message, 'translation')
    kind = translation.get('type')
    if kind in ('vanished', 'obsolete'):
        continue
    if kind == 'unfinished' or not (translation.text or ''):
        translation.text = prefix.sub('', source)
        translation.attrib.pop('type', None)
ET.indent(tree, space='    ')
with open(path, 'wb') as out:
    out.write(b'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
    tree.write(out, encoding='utf-8', xml_declaration=False)
    out.write(b'\n')
PY
