#VERSION: 1.0
# Prints many results at once, with long names, to show that parallel
# plug-ins never mix their lines.

from siftprinter import prettyPrinter


class flood(object):
    url = 'http://flood.example'
    name = 'Flood'

    def search(self, what, cat='all'):
        tag = self.__class__.__name__
        for i in range(20000):
            prettyPrinter({'link': 'http://%s/%d' % (tag, i), 'name': '%s %d ' % (tag, i) + 'x' * 300,
                           'size': '%d MB' % i, 'seeds': i, 'leech': i, 'engine_url': self.url,
                           'desc_link': 'http://%s/d/%d' % (tag, i)})
