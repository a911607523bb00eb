#VERSION: 1.47

# Writes search results as lines of '|'-separated fields on standard output.

import re
import sys

SIZE_FACTORS = {'K': 1024, 'M': 1024 ** 2, 'G': 1024 ** 3, 'T': 1024 ** 4}

_output_lock = None


def set_output_lock(lock):
    # Set in every worker of a search, so that parallel plug-ins never
    # mix their lines.
    global _output_lock
    _output_lock = lock


def _write_line(line):
    data = (line + '\n').encode('utf-8')
    out = sys.stdout.buffer
    if _output_lock is None:
        out.write(data)
        out.flush()
        return
    with _output_lock:
        out.write(data)
        out.flush()


def report_failure(name, reason):
    # A line that is no result: a plug-in that failed, and why.
    def clean(text):
        return ' '.join(str(text).replace('|', ' ').split())[:500]
    _write_line('#plugin-failed|%s|%s' % (clean(name), clean(reason)))


def prettyPrinter(dictionary):
    dictionary['size'] = anySizeToBytes(dictionary['size'])
    fields = [
        str(dictionary['link']),
        str(dictionary['name']).replace('|', ' '),
        str(dictionary['size']),
        str(dictionary['seeds']),
        str(dictionary['leech']),
        str(dictionary['engine_url']),
    ]
    if 'desc_link' in dictionary:
        fields.append(str(dictionary['desc_link']))
    _write_line('|'.join(fields))


def anySizeToBytes(size_string):
    if not isinstance(size_string, str):
        return -1

    pieces = size_string.split()
    if len(pieces) == 2:
        number, unit = pieces
    else:
        number = size_string.strip()
        unit = ''.join(re.findall('[a-zA-Z]', number))
        if unit:
            number = number[:-len(unit)]

    if not number:
        return -1

    value = float(number)
    if not unit:
        return int(value)
    return int(value * SIZE_FACTORS.get(unit[0].upper(), 1))
