#VERSION: 1.0
# 3,000 results whose names are 60,000 characters long.

from siftprinter import prettyPrinter


class bignames(object):
    url = 'http://bignames.example'
    name = 'Big names'

    def search(self, what, cat='all'):
        for i in range(3000):
            prettyPrinter({'link': 'magnet:?xt=urn:btih:%040d' % i, 'name': '%d ' % i + 'n' * 60000, 'size': '1 KB',
                           'seeds': 1, 'leech': 1, 'engine_url': self.url})
