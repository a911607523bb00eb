#VERSION: 1.44

# Main script of the search framework: lists the capabilities of the
# installed plug-ins or runs a search with them. Plug-ins live in the
# package "engines" beside this file.

import contextlib
import importlib
import multiprocessing
import os
import re
import signal
import sys
import traceback
import urllib.parse
from xml.sax.saxutils import escape

import siftprinter

CATEGORIES = ('all', 'movies', 'tv', 'music', 'games', 'anime', 'software', 'pictures', 'books')

# A plug-in's name becomes an XML tag in the capabilities document.
TAG_NAME = re.compile(r'^[A-Za-z_][A-Za-z0-9_-]*$')


def engine_names():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'engines')
    try:
        files = os.listdir(folder)
    except OSError:
        return []
    names = []
    for file_name in files:
        if not file_name.endswith('.py'):
            continue
        name = file_name.split('.', 1)[0].strip()
        if not name or name.startswith('_'):
            continue
        names.append(name)
    return names


def load_engine_class(name):
    module = importlib.import_module('engines.' + name)
    return getattr(module, name)


# How long one plug-in may take to load and describe itself for the
# capabilities; one that takes longer is left out.
PLUGIN_TIME_LIMIT_S = 10


class PluginTimeout(Exception):
    pass


def on_time_limit(signum, frame):
    raise PluginTimeout()


@contextlib.contextmanager
def plugin_time_limit():
    previous = signal.signal(signal.SIGALRM, on_time_limit)
    signal.alarm(PLUGIN_TIME_LIMIT_S)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def load_engines(limited=False):
    # A plug-in that fails to load, even by SystemExit, is left out alone.
    engines = {}
    for name in engine_names():
        try:
            if limited:
                with plugin_time_limit():
                    engines[name] = load_engine_class(name)
            else:
                engines[name] = load_engine_class(name)
        except KeyboardInterrupt:
            raise
        except BaseException:
            sys.stderr.write('Search plugin "%s" could not be loaded:\n' % name)
            traceback.print_exc(file=sys.stderr)
    return engines


def usage(engines):
    sys.stderr.write('./sift2.py [all|engine1[,engine2]*] <category> <keywords>\n')
    sys.stderr.write('available engines: ' + ','.join(engines) + '\n')


def capabilities(engines, out):
    lines = ['<capabilities>']
    for name, engine_class in engines.items():
        try:
            if not TAG_NAME.match(name):
                raise ValueError('the name is not an XML name')
            with plugin_time_limit():
                engine = engine_class()
                full_name = str(engine.name)
                url = str(engine.url)
                categories = getattr(engine, 'supported_categories', {})
                category_ids = ' '.join(str(key) for key in categories if key != 'all')
        except KeyboardInterrupt:
            raise
        except BaseException:
            sys.stderr.write('Search plugin "%s" left out of the capabilities:\n' % name)
            traceback.print_exc(file=sys.stderr)
            continue
        lines.append('    <%s>' % name)
        lines.append('        <name>%s</name>' % escape(full_name))
        lines.append('        <url>%s</url>' % escape(url))
        lines.append('        <categories>%s</categories>' % escape(category_ids))
        lines.append('    </%s>' % name)
    lines.append('</capabilities>')
    out.write('\n'.join(lines) + '\n')
    out.flush()


def run_search(job):
    name, what, category = job
    try:
        engine = load_engine_class(name)()
        if hasattr(engine, 'supported_categories'):
            if category in engine.supported_categories:
                engine.search(what, category)
        else:
            engine.search(what)
    except KeyboardInterrupt:
        raise
    except BaseException:
        # A failing plug-in only stops contributing results.
        pass
    return name


def init_worker(lock, parent):
    # A worker ends with the search's main process, even when that is
    # killed (Linux; elsewhere the request is skipped).
    try:
        import ctypes
        PR_SET_PDEATHSIG = 1
        ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:
        os._exit(0)
    siftprinter.set_output_lock(lock)


def worker_count(engine_count):
    try:
        processors = multiprocessing.cpu_count()
    except NotImplementedError:
        processors = 1
    return max(1, min(engine_count, processors))


def main(args):
    if args and args[0] == '--capabilities':
        # What plug-ins print must not spoil the document.
        out = sys.stdout
        with contextlib.redirect_stdout(sys.stderr):
            capabilities(load_engines(limited=True), out)
        return 0

    engines = load_engines()
    if not args:
        usage(engines)
        return 1
    if len(args) < 3:
        usage(engines)
        return 1

    wanted = list(dict.fromkeys(piece.lower() for piece in args[0].strip().split(',')))
    if 'all' in wanted:
        selected = list(engines)
    else:
        selected = [name for name in wanted if name in engines]
    if not selected:
        return 0

    category = args[1].lower()
    if category not in CATEGORIES:
        sys.stderr.write('Invalid category - ' + category + '\n')
        return 1

    what = urllib.parse.quote(' '.join(args[2:]))
    jobs = [(name, what, category) for name in selected]

    # Workers share standard output; the lock keeps their lines whole.
    lock = multiprocessing.Lock()
    with multiprocessing.Pool(worker_count(len(jobs)), initializer=init_worker,
                              initargs=(lock, os.getpid())) as pool:
        for _ in pool.imap_unordered(run_search, jobs):
            pass
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
