#VERSION: 1.0
# Reports what it was asked for, and a table of sizes.

from siftprinter import prettyPrinter


class fixture(object):
    url = 'http://fixture.example'
    name = 'Fixture'
    supported_categories = {'all': '0', 'movies': '6'}

    def search(self, what, cat='all'):
        prettyPrinter({'link': 'what:' + what, 'name': 'cat:' + cat, 'size': '1 KB', 'seeds': 1, 'leech': 2,
                       'engine_url': self.url})
        prettyPrinter({'link': 'l', 'name': 'a|b', 'size': '0', 'seeds': 0, 'leech': 0,
                       'engine_url': self.url, 'desc_link': 'd'})
        for size in ('1 KB', '700MB', '1.5 GiB', '12 bytes', '123', ''):
            prettyPrinter({'link': 'size', 'name': size, 'size': size, 'seeds': 0, 'leech': 0,
                           'engine_url': self.url})
