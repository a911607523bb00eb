#VERSION: 1.2
# Ten results over about two seconds, so that a search is seen running.

import time

from siftprinter import prettyPrinter


class tenresults(object):
    url = 'http://tenresults.example'
    name = 'Ten Results'
    supported_categories = {'all': '0', 'movies': '6', 'books': '9'}

    def search(self, what, cat='all'):
        for i in range(10):
            prettyPrinter({'link': 'magnet:?xt=urn:btih:%040d' % i, 'name': 'result %d' % i, 'size': '%d KB' % (i + 1),
                           'seeds': i, 'leech': 10 - i, 'engine_url': self.url, 'desc_link': 'http://d.example/%d' % i})
            time.sleep(0.2)
