#VERSION: 1.45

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


# How long one plug-in may take to load (and, for the capabilities, to
# describe itself); one that takes longer is left out. SIFT_PLUGIN_TIME_LIMIT
# gives other seconds.
def plugin_time_limit_seconds():
    try:
        seconds = float(os.environ.get('SIFT_PLUGIN_TIME_LIMIT', ''))
    except ValueError:
        return 10.0
    return seconds if 0 < seconds <= 3600 else 10.0


class PluginTimeout(Exception):
    pass


def on_time_limit(signum, frame):
    raise PluginTimeout()


@contextlib.contextmanager
def plugin_time_limit():
    previous = signal.signal(signal.SIGALRM, on_time_limit)
    signal.setitimer(signal.ITIMER_REAL, plugin_time_limit_seconds())
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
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


def describe(error):
    text = str(error)
    return type(error).__name__ + (': ' + text if text else '')


def run_search(job):
    # Each worker loads its own plug-in, so that one that hangs or fails
    # while it loads holds up no other; the program is told which one.
    name, what, category = job
    try:
        with plugin_time_limit():
            engine_class = load_engine_class(name)
    except KeyboardInterrupt:
        raise
    except PluginTimeout:
        siftprinter.report_failure(name, 'it did not load within %g s' % plugin_time_limit_seconds())
        return name
    except BaseException as error:
        siftprinter.report_failure(name, 'it could not be loaded: ' + describe(error))
        return name
    try:
        engine = engine_class()
        if hasattr(engine, 'supported_categories'):
            if category in engine.supported_categories:
                engine.search(what, category)
        else:
            engine.search(what)
    except KeyboardInterrupt:
        raise
    except BaseException as error:
        # A failing plug-in only stops contributing results.
        siftprinter.report_failure(name, describe(error))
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


def watch_group():
    # A process of the group that outlives this one for a moment: when this
    # process ends, however it ends, it kills what is left of the group, the
    # plug-ins' own children included. Only when the program says that the
    # group is ours alone (never so in a shell's pipeline); Linux only.
    if os.environ.get('SIFT_OWN_GROUP') != '1' or os.getpgrp() != os.getpid():
        return
    try:
        import ctypes
        libc = ctypes.CDLL(None)
    except OSError:
        return
    parent = os.getpid()
    if os.fork() != 0:
        return
    try:
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGHUP, signal.SIGTERM, signal.SIGINT})
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGHUP)
    except BaseException:
        os._exit(0)
    if os.getppid() == parent:
        signal.sigwait({signal.SIGHUP})
    os.killpg(0, signal.SIGKILL)
    os._exit(0)


def main(args):
    watch_group()

    if args and args[0] == '--capabilities':
        # Standard output carries the document alone: what plug-ins print,
        # also straight to file descriptor 1 or from a child, goes to the
        # standard error.
        out = os.fdopen(os.dup(1), 'w', encoding='utf-8')
        os.dup2(2, 1)
        with contextlib.redirect_stdout(sys.stderr):
            capabilities(load_engines(limited=True), out)
        return 0

    if len(args) < 3:
        usage(load_engines(limited=True))
        return 1

    # Only the chosen plug-ins are loaded, each in its worker.
    names = engine_names()
    wanted = list(dict.fromkeys(piece.lower() for piece in args[0].strip().split(',')))
    if 'all' in wanted:
        selected = names
    else:
        selected = [name for name in wanted if name in names]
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
