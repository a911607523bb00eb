#!/usr/bin/env python3
"""Brings the web UI translation catalogues up to date with the pages.

Collects every FWH_TR(text)FWH_TR[CONTEXT=ctx] marker of every file under
src/resources/www and rewrites src/resources/translations/webui_<locale>.ts
(Qt Linguist XML) for every locale the web UI ships: the English catalogue
holds every text translated as itself; the others keep the translations
they have and get every new text as unfinished. Texts no longer in the
pages are dropped, unless a translation would be lost (then kept as
vanished). The output depends only on the tree: run it again and nothing
changes.

    scripts/webui-catalogue.py           rewrite the catalogues
    scripts/webui-catalogue.py --check   exit 1 when a catalogue is stale
"""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WWW = os.path.join(ROOT, 'src', 'resources', 'www')
CATALOGUES = os.path.join(ROOT, 'src', 'resources', 'translations')

# Kept in step with the server's translation pass.
MARKER = re.compile(r'FWH_TR\((([^\)]|\)(?!FWH_TR))+)\)FWH_TR\[CONTEXT=([a-zA-Z_][a-zA-Z0-9_]*)\]')

LOCALES = [
    'ar', 'az@latin', 'be', 'bg', 'ca', 'cs', 'da', 'de', 'el', 'en', 'en_AU', 'en_GB', 'eo', 'es', 'et', 'eu',
    'fa', 'fi', 'fr', 'gl', 'he', 'hi_IN', 'hr', 'hu', 'hy', 'id', 'is', 'it', 'ja', 'ka', 'ko', 'lt', 'ltg',
    'lv_LV', 'mn_MN', 'ms_MY', 'nb', 'nl', 'oc', 'pl', 'pt_BR', 'pt_PT', 'ro', 'ru', 'sk', 'sl', 'sr', 'sv',
    'th', 'tr', 'uk', 'uz@Latn', 'vi', 'zh_CN', 'zh_HK', 'zh_TW',
]
SOURCE_LOCALE = 'en'


def page_texts():
    """{context: set of source texts} of every text file of the web UI."""
    texts = {}
    for folder, dirs, files in os.walk(WWW):
        dirs.sort()
        for name in sorted(files):
            with open(os.path.join(folder, name), 'rb') as f:
                data = f.read()
            try:
                text = data.decode('utf-8')
            except UnicodeDecodeError:
                continue  # images
            for match in MARKER.finditer(text):
                texts.setdefault(match.group(3), set()).add(match.group(1))
    return texts


def read_catalogue(path):
    """{(context, source): (translation, type)} of an existing catalogue."""
    messages = {}
    if not os.path.exists(path):
        return messages
    for context in ElementTree.parse(path).getroot().iter('context'):
        name = context.findtext('name', '')
        for message in context.iter('message'):
            translation = message.find('translation')
            text = (translation.text or '') if translation is not None else ''
            kind = translation.get('type', '') if translation is not None else 'unfinished'
            messages[(name, message.findtext('source', ''))] = (text, kind)
    return messages


def write_catalogue(locale, texts, old):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', '<!DOCTYPE TS>',
             '<TS version="2.1" language="%s" sourcelanguage="en">' % escape(locale)]
    entries = {context: {source: None for source in sources} for context, sources in texts.items()}
    # a translation of a text the pages no longer have is kept, marked vanished
    for (context, source), (translation, kind) in old.items():
        if translation and (locale != SOURCE_LOCALE) and (source not in entries.get(context, {})):
            entries.setdefault(context, {})[source] = 'vanished'
    for context in sorted(entries):
        lines.append('<context>')
        lines.append('    <name>%s</name>' % escape(context))
        for source in sorted(entries[context]):
            lines.append('    <message>')
            lines.append('        <source>%s</source>' % escape(source))
            if locale == SOURCE_LOCALE:
                translation, kind = source, ''
            elif entries[context][source] == 'vanished':
                translation, kind = old[(context, source)][0], 'vanished'
            else:
                translation, kind = old.get((context, source), ('', 'unfinished'))
                if not translation:
                    kind = 'unfinished'
                elif kind == 'vanished':
                    kind = ''
            attribute = (' type="%s"' % kind) if kind else ''
            lines.append('        <translation%s>%s</translation>' % (attribute, escape(translation)))
            lines.append('    </message>')
        lines.append('</context>')
    lines.append('</TS>')
    return '\n'.join(lines) + '\n'


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--check', action='store_true', help='report stale catalogues, write nothing')
    args = parser.parse_args()

    texts = page_texts()
    os.makedirs(CATALOGUES, exist_ok=True)
    stale = []
    for locale in LOCALES:
        path = os.path.join(CATALOGUES, 'webui_%s.ts' % locale)
        content = write_catalogue(locale, texts, read_catalogue(path))
        current = None
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                current = f.read()
        if current == content:
            continue
        stale.append(os.path.relpath(path, ROOT))
        if not args.check:
            with open(path, 'w', encoding='utf-8') as f:
                f.write(content)

    count = sum(len(sources) for sources in texts.values())
    if args.check:
        for path in stale:
            print('stale: %s (run scripts/webui-catalogue.py)' % path, file=sys.stderr)
        return 1 if stale else 0
    print('%d texts in %d contexts; %d catalogues rewritten' % (count, len(texts), len(stale)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
