#VERSION: 1.2
# Ten results: five, then the rest once the test opens the gate (the pipe
# FWH_RESULTS_GATE names: opening it to read blocks until the test opens it
# to write), so that however slowly the page looks, it sees the search
# running.

import os

from siftprinter import prettyPrinter


class heldresults(object):
    url = 'http://heldresults.example'
    name = 'Held Results'
    supported_categories = {'all': '0', 'movies': '6', 'books': '9'}

    def search(self, what, cat='all'):
        gate = os.environ.get('FWH_RESULTS_GATE', '')
        for i in range(10):
            if i == 5 and gate:
                with open(gate) as pipe:
                    pipe.read()
            prettyPrinter({'link': 'magnet:?xt=urn:btih:%040d' % i, 'name': 'result %d' % i, 'size': '%d KB' % (i + 1),
                           'seeds': i, 'leech': 10 - i, 'engine_url': self.url, 'desc_link': 'http://d.example/%d' % i})
