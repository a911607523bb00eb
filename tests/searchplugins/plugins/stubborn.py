#VERSION: 1.0
# With FWH_TEST_STUBBORN set, ignores SIGTERM in the framework's main
# process (which imports every plug-in) and in the workers. A worker
# starts one more process and records the group, its parent and itself in
# the file named by FWH_TEST_PID_FILE before it sleeps.

import os
import signal
import time

from siftprinter import prettyPrinter

if os.environ.get('FWH_TEST_STUBBORN'):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)


class stubborn(object):
    url = 'http://stubborn.example'
    name = 'Stubborn'

    def search(self, what, cat='all'):
        if os.fork() == 0:
            time.sleep(600)
            os._exit(0)
        pid_file = os.environ['FWH_TEST_PID_FILE']
        with open(pid_file + '.tmp', 'w') as out:
            out.write('%d %d %d\n' % (os.getpgrp(), os.getppid(), os.getpid()))
        os.rename(pid_file + '.tmp', pid_file)
        prettyPrinter({'link': 'l', 'name': 'n', 'size': '1', 'seeds': 1, 'leech': 1, 'engine_url': self.url})
        time.sleep(600)
