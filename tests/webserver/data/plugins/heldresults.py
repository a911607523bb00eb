#VERSION: 1.2
# Ten results: five, then the rest once the test opens the gate (the file
# FWH_RESULTS_GATE names), so that however slowly the page looks, it sees
# the search running.

import os
import time

from siftprinter import prettyPrinter


class heldresults(object):
    url = 'http://heldresults.example'
    name = 'Held Results'
    supported_categories = {'all': '0', 'movies': '6', 'books': '9'}

    def search(self, what, cat='all'):
        gate = os.environ.get('FWH_RESULTS_GATE', '')
        for i in range(10):
            if i == 5:
                deadline = time.time() + 60
                while gate and not os.path.exists(gate) and time.time() < deadline:
                    time.sleep(0.05)
            prettyPrinter({'link': 'magnet:?xt=urn:btih:%040d' % i, 'name': 'result %d' % i, 'size': '%d KB' % (i + 1),
                           'seeds': i, 'leech': 10 - i, 'engine_url': self.url, 'desc_link': 'http://d.example/%d' % i})
            time.sleep(0.1)
