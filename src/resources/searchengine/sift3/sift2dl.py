#VERSION: 1.23

# Downloads one search result through the plug-in of its site.

import importlib
import os
import sys

from helpers import download_file


def engine_urls():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'engines')
    urls = {}
    try:
        files = os.listdir(folder)
    except OSError:
        return urls
    for file_name in files:
        if not file_name.endswith('.py'):
            continue
        name = file_name[:-len('.py')]
        if not name or name.startswith('_'):
            continue
        try:
            module = importlib.import_module('engines.' + name)
            urls[getattr(module, name).url] = name
        except KeyboardInterrupt:
            raise
        except BaseException:
            # even SystemExit: one plug-in is left out, not all
            pass
    return urls


def main(args):
    if len(args) < 2:
        raise SystemExit('./sift2dl.py engine_url download_parameter')

    engine_url, parameter = args[0].strip(), args[1].strip()
    urls = engine_urls()
    if engine_url not in urls:
        raise SystemExit('./sift2dl.py: this engine_url was not recognized')

    name = urls[engine_url]
    engine = getattr(importlib.import_module('engines.' + name), name)()
    if hasattr(engine, 'download_torrent'):
        engine.download_torrent(parameter)
    else:
        print(download_file(parameter))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
